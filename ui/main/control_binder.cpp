/*
 * Keeps each named control and its OptionsModel entry in step, both ways. bind and bindTab store a
 * Binding in controls_ and seed the model from the control. After that, control signals and the
 * event filter call pull, which lays the control's state over the model entry and updates the
 * model only when something differs. The model's changed signal calls push, which applies the
 * entry to the control with applying_ raised, then reads back and stores what the control really
 * holds. fieldsOf decides, per kind of control, which of checked, value and text the control owns;
 * read and apply touch only those fields, plus enabled and visible.
 */
#include "ui/main/control_binder.h"

#include <algorithm>

#include <QAbstractButton>
#include <QPointer>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "ui/main/form_widgets.h"

namespace velcor::ui {

namespace {

std::string Std(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Compares all five fields, so that pull and push skip calling update when a read brought nothing
// new.
bool SameState(const ControlState& a, const ControlState& b) {
    return a.checked == b.checked && a.value == b.value && a.text == b.text && a.enabled == b.enabled &&
           a.visible == b.visible;
}

}  // namespace

ControlBinder::ControlBinder(OptionsModel& model, QObject* parent) : QObject(parent), model_(model) {
    // The QPointer turns null once the binder is destroyed, so a model change that arrives later
    // is dropped instead of reaching a dead object.
    model_.changed.connect([guard = QPointer<ControlBinder>(this)](const std::string& name) {
        if (guard) guard->push(name);
    });
    model_.commitPendingEdits = [guard = QPointer<ControlBinder>(this)] {
        if (guard) guard->commitPendingEdits();
    };
}

// Only spin boxes hold typed text that is not yet a value, so every other binding is skipped.
// interpretText may emit valueChanged, which already pulls; the explicit pull also covers the case
// where no signal fired.
void ControlBinder::commitPendingEdits() {
    for (auto& [name, b] : controls_) {
        auto* spin = qobject_cast<QSpinBox*>(b.control);
        if (spin == nullptr) continue;
        spin->interpretText();
        // Text the box cannot take shows the value again.
        spin->setValue(spin->value());
        pull(name);
    }
}

void ControlBinder::bind(const QString& name, QObject* control) {
    if (control == nullptr) return;
    const std::string key = Std(name);
    // Map assignment replaces any earlier binding with the same name.
    controls_[key] = Binding{control, nullptr};
    // Seed the model with what the form designed.
    const ControlState designed = read(controls_[key], model_.get(key));
    model_.update(key, [&designed](ControlState& s) { s = designed; });

    auto pullThis = [this, key] { pull(key); };
    // The changed signal of an action, or of a menu's action, covers text, enabled and visible.
    // These return before the event filter is installed.
    if (auto* action = qobject_cast<QAction*>(control)) {
        connect(action, &QAction::changed, this, pullThis);
        connect(action, &QAction::toggled, this, pullThis);
        return;
    }
    if (auto* menu = qobject_cast<QMenu*>(control)) {
        connect(menu->menuAction(), &QAction::changed, this, pullThis);
        return;
    }
    // Group boxes and labels fall through this chain with no signal connected. Only the event
    // filter below reports their changes.
    if (auto* group = qobject_cast<RadioGroup*>(control)) {
        connect(group, &RadioGroup::itemIndexChanged, this, pullThis);
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        connect(spin, &QSpinBox::valueChanged, this, pullThis);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::textChanged, this, pullThis);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, &QComboBox::currentIndexChanged, this, pullThis);
        // Both signals are connected because editing an editable combo's text leaves the index
        // unchanged.
        connect(combo, &QComboBox::currentTextChanged, this, pullThis);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        connect(button, &QAbstractButton::toggled, this, pullThis);
    }
    // The filter turns setEnabled, show and hide calls made by code on the widget itself into
    // pulls.
    control->installEventFilter(this);
}

// No signal or filter is connected here. The tab follows the model through push, but changes made
// directly on the tab widget are not pulled.
void ControlBinder::bindTab(const QString& name, QTabWidget* tabs, QWidget* page) {
    const std::string key = Std(name);
    controls_[key] = Binding{page, tabs};
    const ControlState designed = read(controls_[key], model_.get(key));
    model_.update(key, [&designed](ControlState& s) { s = designed; });
}

// Order matters. RadioGroup is tested before QGroupBox because it derives from it, and QCheckBox
// and QRadioButton are tested before QAbstractButton so that their captions stay the form's. A
// combo owns text only while it is editable.
ControlBinder::Fields ControlBinder::fieldsOf(const Binding& b) {
    Fields f;
    QObject* c = b.control;
    if (b.tabs != nullptr) {
        f.text = true;
    } else if (auto* menu = qobject_cast<QMenu*>(c)) {
        f.text = true;
        f.checked = menu->menuAction()->isCheckable();
    } else if (auto* action = qobject_cast<QAction*>(c)) {
        f.text = true;
        f.checked = action->isCheckable();
    } else if (qobject_cast<RadioGroup*>(c) != nullptr) {
        f.value = true;  // the title is the form's caption
    } else if (auto* box = qobject_cast<QGroupBox*>(c)) {
        f.text = true;
        f.checked = box->isCheckable();
    } else if (qobject_cast<QSpinBox*>(c) != nullptr) {
        f.value = true;
    } else if (qobject_cast<QLineEdit*>(c) != nullptr) {
        f.text = true;
    } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
        f.value = true;
        f.text = combo->isEditable();
    } else if (qobject_cast<QCheckBox*>(c) != nullptr || qobject_cast<QRadioButton*>(c) != nullptr) {
        f.checked = true;  // the caption is the form's
    } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        f.text = true;
        f.checked = button->isCheckable();
    } else if (qobject_cast<QLabel*>(c) != nullptr) {
        f.text = true;
    }
    return f;
}

// Returns false for a name that was never bound.
bool ControlBinder::ownsText(const QString& name) const {
    auto it = controls_.find(Std(name));
    return it != controls_.end() && fieldsOf(it->second).text;
}

ControlState ControlBinder::read(const Binding& b, ControlState s) const {
    const Fields f = fieldsOf(b);
    QObject* c = b.control;
    if (b.tabs != nullptr) {
        auto* page = static_cast<QWidget*>(c);
        const int i = b.tabs->indexOf(page);
        s.text = Std(b.tabs->tabText(i));
        s.visible = b.tabs->isTabVisible(i);
        s.enabled = b.tabs->isTabEnabled(i);
        return s;
    }
    // A menu's state lives on its menuAction, so menus take the action path from here on.
    if (auto* menu = qobject_cast<QMenu*>(c)) c = menu->menuAction();
    if (auto* action = qobject_cast<QAction*>(c)) {
        if (f.checked) s.checked = action->isChecked();
        s.text = Std(action->text());
        // A hidden action reports itself disabled (and its short-cut is off)
        // whatever it was set to; shown again, it takes back the enabling it
        // was given. Only a shown action's enabling is its own.
        if (action->isVisible()) s.enabled = action->isEnabled();
        s.visible = action->isVisible();
        return s;
    }
    auto* w = qobject_cast<QWidget*>(c);
    if (w == nullptr) return s;
    // WA_ForceDisabled and isHidden reflect only the widget's own setEnabled and hide calls. A
    // control greyed or hidden only through its parent therefore still reads as enabled and
    // visible, and the model keeps the control's own setting.
    s.enabled = !w->testAttribute(Qt::WA_ForceDisabled);
    s.visible = !w->isHidden();
    if (auto* group = qobject_cast<RadioGroup*>(w)) {
        s.value = group->itemIndex();
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (f.checked) s.checked = box->isChecked();
        s.text = Std(box->title());
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        s.value = spin->value();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        s.text = Std(edit->text());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The index is -1 for an empty combo or one with no current item.
        s.value = combo->currentIndex();
        if (f.text) s.text = Std(combo->currentText());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (f.checked) s.checked = button->isChecked();
        if (f.text) s.text = Std(button->text());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        s.text = Std(label->text());
    }
    return s;
}

void ControlBinder::apply(const Binding& b, const ControlState& s) {
    const Fields f = fieldsOf(b);
    QObject* c = b.control;
    if (b.tabs != nullptr) {
        auto* page = static_cast<QWidget*>(c);
        const int i = b.tabs->indexOf(page);
        // A page no longer in the tab widget is skipped.
        if (i < 0) return;
        if (b.tabs->tabText(i) != Q(s.text)) b.tabs->setTabText(i, Q(s.text));
        b.tabs->setTabVisible(i, s.visible);
        b.tabs->setTabEnabled(i, s.enabled);
        return;
    }
    // The title goes on the menu itself. Checked, text, enabled and visible then go on its
    // menuAction below.
    if (auto* menu = qobject_cast<QMenu*>(c)) {
        menu->setTitle(Q(s.text));
        c = menu->menuAction();
    }
    if (auto* action = qobject_cast<QAction*>(c)) {
        if (f.checked) action->setChecked(s.checked);
        action->setText(Q(s.text));
        action->setEnabled(s.enabled);
        action->setVisible(s.visible);
        return;
    }
    auto* w = qobject_cast<QWidget*>(c);
    if (w == nullptr) return;
    if (auto* group = qobject_cast<RadioGroup*>(w)) {
        // Any index outside the group's items, including -1, clears all buttons.
        group->setItemIndex(static_cast<int>(s.value));
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (f.checked) box->setChecked(s.checked);
        box->setTitle(Q(s.text));
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        // The spin box keeps its range: a value outside it is clamped, and
        // the clamped value goes back to the model.
        spin->setValue(static_cast<int>(std::clamp<long long>(s.value, spin->minimum(), spin->maximum())));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // Equal text is not set again, so an edit in progress keeps its cursor position.
        if (edit->text() != Q(s.text)) edit->setText(Q(s.text));
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // -1 clears the selection, and other out-of-range values are ignored. For example, with 3
        // items and value 5 the combo keeps its index, and push then writes that index back to the
        // model.
        if (s.value >= -1 && s.value < combo->count()) combo->setCurrentIndex(static_cast<int>(s.value));
        // The text is set after the index, so for an editable combo the model's text wins over the
        // chosen item's text.
        if (f.text && combo->currentText() != Q(s.text)) combo->setEditText(Q(s.text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (f.checked) button->setChecked(s.checked);
        if (f.text && button->text() != Q(s.text)) button->setText(Q(s.text));
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text() != Q(s.text)) label->setText(Q(s.text));
    }
    w->setEnabled(s.enabled);
    w->setVisible(s.visible);
}

void ControlBinder::pull(const std::string& name) {
    // A nonzero applying_ means the signal came from push's own apply. For example, a combo emits
    // currentIndexChanged before setEditText has run, so pulling then would store a half-applied
    // state.
    if (applying_ != 0) return;
    auto it = controls_.find(name);
    if (it == controls_.end()) return;
    const ControlState now = read(it->second, model_.get(name));
    if (SameState(now, model_.get(name))) return;
    model_.update(name, [&now](ControlState& s) { s = now; });
}

void ControlBinder::push(const std::string& name) {
    auto it = controls_.find(name);
    if (it == controls_.end()) return;
    const ControlState wanted = model_.get(name);
    ++applying_;
    apply(it->second, wanted);
    --applying_;
    // A control that could not take the state (a clamped spin value) reports
    // what it really holds.
    const ControlState now = read(it->second, wanted);
    // For example, with a spin range of 0 to 99 and a model value of 150, apply sets 99, the read
    // gives 99, and the model entry becomes 99.
    if (!SameState(now, wanted)) model_.update(name, [&now](ControlState& s) { s = now; });
}

// A linear search finds the name for the watched object, and only the first match is pulled. The
// base result is returned, so no event is swallowed.
bool ControlBinder::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        for (const auto& [name, b] : controls_) {
            if (b.control == watched) {
                pull(name);
                break;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velcor::ui
