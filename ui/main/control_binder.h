// Binds named controls of a window to the core's OptionsModel, both ways:
// a change of the model (checked, value, text, enabled, visible) shows in the
// control, and what the operator does to the control (or code does to the
// widget) lands in the model. Later core code therefore only sets model state.
#pragma once
#include <QObject>
#include <QString>
#include <map>
#include <string>

#include "app/models.h"

class QTabWidget;
class QWidget;

namespace velcor::ui {

class ControlBinder : public QObject {
    Q_OBJECT
public:
    explicit ControlBinder(OptionsModel& model, QObject* parent = nullptr);

    // Seeds the model entry `name` from the control's current state (the
    // fields the control holds; enabled and visible always) and binds them.
    // Supported: check boxes, radio buttons, spin boxes, line edits,
    // combo boxes, RadioGroup, group boxes, labels, buttons, actions, menus.
    void bind(const QString& name, QObject* control);
    // A page of a tab widget: text = tab caption, visible = tab shown.
    void bindTab(const QString& name, QTabWidget* tabs, QWidget* page);

    bool isBound(const QString& name) const { return controls_.count(name.toStdString()) != 0; }
    // True when the model's text is the control's text (edits, labels, buttons,
    // group titles, menu items); a check box's or radio group's caption stays
    // the form's, their model text is free for other use.
    bool ownsText(const QString& name) const;
    // Takes a spin box's typed text in (the model hears the value); text
    // that is not a value of the box is put back to the box's value, so the
    // screen shows what the model holds. The model asks for it before the
    // job is read (OptionsModel::commitPending).
    void commitPendingEdits();

private:
    struct Binding {
        QObject* control = nullptr;
        QTabWidget* tabs = nullptr;  // set for tab pages
    };

    // The state fields a kind of control holds; the others are left to the model.
    struct Fields {
        bool checked = false;
        bool value = false;
        bool text = false;
    };
    static Fields fieldsOf(const Binding& b);
    // `base` with the fields the control holds replaced by the control's.
    ControlState read(const Binding& b, ControlState base) const;
    void apply(const Binding& b, const ControlState& s);
    void pull(const std::string& name);   // control -> model
    void push(const std::string& name);   // model -> control
    bool eventFilter(QObject* watched, QEvent* event) override;

    OptionsModel& model_;
    std::map<std::string, Binding> controls_;
    int applying_ = 0;
};

}  // namespace velcor::ui
