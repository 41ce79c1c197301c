// The person at the machine, for the window: modal message boxes, questions,
// file dialogs and the system beep.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include "engine/interfaces.h"

namespace velcor::ui {

// The entry of a dialog filter (Qt syntax) the open dialog starts on; empty
// for the first.
QString PreselectedFilter(const std::string& filter);

// The title of a box about one channel: "C3 - " and the application title.
QString ChannelBoxTitle(int channel);

class QtOperator : public Operator {
public:
    // Boxes are modal to `parent` (the main window once it exists).
    void setParentWidget(QWidget* parent) { parent_ = parent; }

    void information(const std::string& text) override;
    void error(const std::string& text) override;
    Answer question(const std::string& text, Buttons buttons) override;
    Answer channelQuestion(int channel, const std::string& text, Buttons buttons) override;
    void beep() override;
    std::optional<std::string> chooseOpenFile(const std::string& title, const std::string& filter) override;
    std::optional<std::string> chooseSaveFile(const std::string& title, const std::string& filter) override;

private:
    Answer ask(const QString& title, const std::string& text, Buttons buttons);
    QPointer<QWidget> parent_;
};

}  // namespace velcor::ui
