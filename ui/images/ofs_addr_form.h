// The offset dialog of a binary main file (`TFormOfsAddr`): a label, the
// edit box EditOfsAddr and an OK button. Closing it any other way keeps the
// offset at FlashStart.
#pragma once
#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velcor {

class Host;

class TFormOfsAddr : public QDialog {
    Q_OBJECT
public:
    explicit TFormOfsAddr(QWidget* parent = nullptr);
    // Shows the dialog modally with the label and text; the edit's text when
    // OK closed it.
    std::optional<std::string> ask(const std::string& label, const std::string& text);

    QLabel* Label1;
    QLineEdit* EditOfsAddr;
    QPushButton* BitBtn1;
};

// Lets the loads ask for the offset through this dialog (parented to `parent`).
void InstallOffsetDialog(Host& host, QWidget* parent);

}  // namespace velcor
