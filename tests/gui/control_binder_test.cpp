// The generic binding of controls to the options model, one widget kind per case.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "app/models.h"
#include "ui/main/control_binder.h"
#include "ui/main/form_widgets.h"

namespace velcor::guitest {
namespace {

using ui::ControlBinder;

// Each test gets a fresh model, a parent that owns every control made with it, and a heap binder
// that one test destroys early. Members are destroyed in reverse order, so the binder goes before
// the parent's controls and before the model it was built on.
struct Fixture {
    OptionsModel model;
    QWidget parent;
    std::unique_ptr<ControlBinder> binder = std::make_unique<ControlBinder>(model);
    std::vector<std::string> announced;
    Fixture() {
        // Every name the model's changed signal reports is recorded in order, including those from
        // binding. Tests clear the list before the step they check.
        model.changed.connect([this](const std::string& n) { announced.push_back(n); });
    }
};

// Binding copies the control's current state into the model, so each control is set up before bind
// and the model is read afterwards.
TEST(ControlBinding, SeedsTheModelFromTheDesignedControls) {
    Fixture f;
    auto* check = new QCheckBox("Run", &f.parent);
    check->setChecked(true);
    auto* spin = new QSpinBox(&f.parent);
    spin->setRange(300, 1500);
    spin->setValue(510);
    // Disabled before binding, so the seeded enabled field must read false.
    spin->setEnabled(false);
    auto* edit = new QLineEdit("0x01", &f.parent);
    // Hidden before binding, so the model seeds visible as false. The label is never hidden and
    // seeds true even though its parent is never shown, so the binder goes by the control's own
    // hidden flag rather than whether it is on screen.
    edit->hide();
    auto* group = new ui::RadioGroup("Voltage", {"3.3V", "5.0V", "1.8V"}, 3, &f.parent);
    // Index 2 checks the third of the three buttons, and the model seeds value 2 from it.
    group->setItemIndex(2);
    auto* label = new QLabel("Page:", &f.parent);
    f.binder->bind("Check", check);
    f.binder->bind("Spin", spin);
    f.binder->bind("Edit", edit);
    f.binder->bind("Group", group);
    f.binder->bind("Label", label);

    EXPECT_TRUE(f.model.get("Check").checked);
    EXPECT_EQ(f.model.get("Check").text, "") << "a check box's caption is the form's, not the model's";
    EXPECT_EQ(f.model.get("Spin").value, 510);
    EXPECT_FALSE(f.model.get("Spin").enabled);
    EXPECT_EQ(f.model.get("Edit").text, "0x01");
    EXPECT_FALSE(f.model.get("Edit").visible);
    EXPECT_EQ(f.model.get("Group").value, 2);
    EXPECT_EQ(f.model.get("Label").text, "Page:");
    EXPECT_TRUE(f.model.get("Label").visible);
    // isBound answers only for names passed to bind, so an unknown name gives false.
    EXPECT_TRUE(f.binder->isBound("Spin"));
    EXPECT_FALSE(f.binder->isBound("Nothing"));
}

// Model -> control -> model, one case per kind of control.
struct RoundTrip {
    const char* kind;
    // Each factory parents the control to the widget it is given, so the Fixture's parent deletes
    // it at the end of the case.
    std::function<QObject*(QWidget*)> make;
    std::function<void(OptionsModel&)> setModel;
    std::function<bool(QObject*)> controlShows;
    std::function<void(QObject*)> operate;           // what the operator does
    std::function<bool(const ControlState&)> modelHolds;  // ... and the model then holds
};

// Every case binds its control under the name "C". The model change and the operator's act differ,
// so the last check can only pass if the control wrote back.
std::vector<RoundTrip> RoundTrips() {
    return {
        {"check box", [](QWidget* p) -> QObject* { return new QCheckBox("A", p); },
         [](OptionsModel& m) { m.setChecked("C", true); },
         [](QObject* c) { return static_cast<QCheckBox*>(c)->isChecked(); },
         [](QObject* c) { static_cast<QCheckBox*>(c)->click(); },
         [](const ControlState& s) { return !s.checked; }},
        {"wrapping check box", [](QWidget* p) -> QObject* {
             // Word wrap is turned on so this case covers the wrapping form, which must still
             // report a click like a plain check box.
             auto* b = new ui::WrapCheckBox("Error to Erase Chip", p);
             b->setWordWrap(true);
             return b;
         },
         [](OptionsModel& m) { m.setChecked("C", true); },
         [](QObject* c) { return static_cast<QCheckBox*>(c)->isChecked(); },
         [](QObject* c) { static_cast<QCheckBox*>(c)->click(); },
         [](const ControlState& s) { return !s.checked; }},
        {"spin box", [](QWidget* p) -> QObject* {
             auto* s = new QSpinBox(p);
             // The range 10..2500 holds 150. stepUp moves it by the default single step of 1, so
             // the model should then hold 151.
             s->setRange(10, 2500);
             return s;
         },
         [](OptionsModel& m) { m.setValue("C", 150); },
         [](QObject* c) { return static_cast<QSpinBox*>(c)->value() == 150; },
         [](QObject* c) { static_cast<QSpinBox*>(c)->stepUp(); },
         [](const ControlState& s) { return s.value == 151; }},
        {"line edit", [](QWidget* p) -> QObject* { return new QLineEdit(p); },
         [](OptionsModel& m) { m.setText("C", "0x0000FFF0"); },
         [](QObject* c) { return static_cast<QLineEdit*>(c)->text() == "0x0000FFF0"; },
         [](QObject* c) {
             auto* e = static_cast<QLineEdit*>(c);
             // keyClicks sends key events to the edit. end(false) puts the cursor after the text
             // without selecting it, so typing "1" appends and gives "0x0000FFF01".
             e->setFocus();
             e->end(false);
             QTest::keyClicks(e, "1");
         },
         [](const ControlState& s) { return s.text == "0x0000FFF01"; }},
        {"radio group", [](QWidget* p) -> QObject* {
             // Model value 1 checks the second button. Clicking the third must then be reported as
             // index 2.
             return new ui::RadioGroup("V", {"3.3V", "5.0V", "1.8V"}, 3, p);
         },
         [](OptionsModel& m) { m.setValue("C", 1); },
         [](QObject* c) { return static_cast<ui::RadioGroup*>(c)->button(1)->isChecked(); },
         [](QObject* c) { static_cast<ui::RadioGroup*>(c)->button(2)->click(); },
         [](const ControlState& s) { return s.value == 2; }},
        {"combo box", [](QWidget* p) -> QObject* {
             auto* cb = new QComboBox(p);
             // Model value 2 selects "c". The operate step changes the index from code rather than
             // by a click, and the model must still follow it.
             cb->addItems({"a", "b", "c"});
             return cb;
         },
         [](OptionsModel& m) { m.setValue("C", 2); },
         [](QObject* c) { return static_cast<QComboBox*>(c)->currentIndex() == 2; },
         [](QObject* c) { static_cast<QComboBox*>(c)->setCurrentIndex(0); },
         [](const ControlState& s) { return s.value == 0; }},
        {"label", [](QWidget* p) -> QObject* { return new QLabel("xxxxKB", p); },
         [](OptionsModel& m) { m.setText("C", "64 KB."); },
         [](QObject* c) { return static_cast<QLabel*>(c)->text() == "64 KB."; },
         [](QObject* c) { static_cast<QLabel*>(c)->hide(); },
         [](const ControlState& s) { return !s.visible; }},
        {"push button", [](QWidget* p) -> QObject* { return new QPushButton("Fill", p); },
         [](OptionsModel& m) { m.setEnabled("C", false); },
         [](QObject* c) { return !static_cast<QWidget*>(c)->isEnabled(); },
         [](QObject* c) { static_cast<QWidget*>(c)->setEnabled(true); },
         [](const ControlState& s) { return s.enabled; }},
        {"group box", [](QWidget* p) -> QObject* { return new QGroupBox("芯片设置", p); },
         [](OptionsModel& m) { m.setText("C", "Chip Setting"); },
         [](QObject* c) { return static_cast<QGroupBox*>(c)->title() == "Chip Setting"; },
         [](QObject* c) { static_cast<QWidget*>(c)->hide(); },
         [](const ControlState& s) { return !s.visible; }},
        {"menu item", [](QWidget* p) -> QObject* { return new QAction("Read &Lock Bits", p); },
         [](OptionsModel& m) { m.setText("C", "Read &Security Page"); },
         [](QObject* c) { return static_cast<QAction*>(c)->text() == "Read &Security Page"; },
         [](QObject* c) { static_cast<QAction*>(c)->setVisible(false); },
         [](const ControlState& s) { return !s.visible; }},
        {"menu", [](QWidget* p) -> QObject* { return new QMenu("其他命令", p); },
         [](OptionsModel& m) { m.setText("C", "Other Command"); },
         [](QObject* c) { return static_cast<QMenu*>(c)->title() == "Other Command"; },
         [](QObject* c) { static_cast<QMenu*>(c)->menuAction()->setEnabled(false); },
         [](const ControlState& s) { return !s.enabled; }},
        {"lock bit cell", [](QWidget* p) -> QObject* { return new ui::ClickPanel("1", p); },
         [](OptionsModel& m) { m.setText("C", "0"); },
         [](QObject* c) { return static_cast<QLabel*>(c)->text() == "0"; },
         [](QObject* c) { static_cast<QLabel*>(c)->setText("1"); },
         [](const ControlState& s) { return s.text == "0"; }},  // the cell's text is the model's to set
    };
}

// A fresh Fixture per case keeps bindings and announcements from one kind out of the next.
TEST(ControlBinding, EachKindFollowsTheModelAndReportsTheOperator) {
    for (const auto& rt : RoundTrips()) {
        SCOPED_TRACE(rt.kind);
        Fixture f;
        // A child created after its parent is shown stays hidden until shown itself. Showing both
        // means that hide() really changes a shown control.
        f.parent.show();
        QObject* c = rt.make(&f.parent);
        // A QAction is not a widget, so it is bound as it is.
        if (auto* w = qobject_cast<QWidget*>(c)) w->show();
        f.binder->bind("C", c);
        rt.setModel(f.model);
        EXPECT_TRUE(rt.controlShows(c));
        // Cleared before the operator's act, though this test checks only the model's final state.
        f.announced.clear();
        rt.operate(c);
        EXPECT_TRUE(rt.modelHolds(f.model.get("C")));
    }
}

// The text of a check box, spin box or radio group is not owned by the binder. Text set in the
// model stays there and never reaches the control's caption.
TEST(ControlBinding, FieldsAControlDoesNotHoldStayWithTheModel) {
    Fixture f;
    auto* check = new QCheckBox("Lock Main Flash", &f.parent);
    auto* spin = new QSpinBox(&f.parent);
    auto* group = new ui::RadioGroup(" 接口电平 ", {"3.3V", "5.0V"}, 2, &f.parent);
    f.binder->bind("Check", check);
    f.binder->bind("Spin", spin);
    f.binder->bind("Group", group);
    for (const char* name : {"Check", "Spin", "Group"}) {
        f.model.setText(name, "kept");
        // A check box holds no number, so the 41 written on each pass simply stays in the model.
        f.model.setValue("Check", 41);
        EXPECT_EQ(f.model.get(name).text, "kept") << name;
        EXPECT_FALSE(f.binder->ownsText(name)) << name;
    }
    EXPECT_EQ(f.model.get("Check").value, 41);
    EXPECT_EQ(check->text(), "Lock Main Flash");
    EXPECT_EQ(group->title(), " 接口电平 ");
    // The operator's edit writes only the value, so the "kept" text survives it.
    spin->setValue(7);  // the operator's edit does not disturb the other fields
    EXPECT_EQ(f.model.get("Spin").value, 7);
    EXPECT_EQ(f.model.get("Spin").text, "kept");
}

// The model takes back the value the spin box clamped. With a range of 300..1500, 5000 becomes
// 1500 and -7 becomes 300, so the model never holds a number the control cannot show.
TEST(ControlBinding, ASpinValueOutOfRangeIsClampedInTheModelToo) {
    Fixture f;
    auto* spin = new QSpinBox(&f.parent);
    spin->setRange(300, 1500);
    f.binder->bind("SpinEditIn", spin);
    f.model.setValue("SpinEditIn", 5000);
    EXPECT_EQ(spin->value(), 1500);
    EXPECT_EQ(f.model.get("SpinEditIn").value, 1500);
    f.model.setValue("SpinEditIn", -7);
    EXPECT_EQ(spin->value(), 300);
    EXPECT_EQ(f.model.get("SpinEditIn").value, 300);
}

// A model change produces one announcement. The control toggling in response must not be written
// back as a second change. The operator's click is likewise announced once.
TEST(ControlBinding, AModelChangeIsAnnouncedOnceAndDoesNotEcho) {
    Fixture f;
    auto* check = new QCheckBox("A", &f.parent);
    f.binder->bind("A", check);
    f.announced.clear();
    f.model.setChecked("A", true);
    EXPECT_EQ(f.announced, std::vector<std::string>{"A"});
    f.announced.clear();
    check->click();  // the operator clears it
    EXPECT_EQ(f.announced, std::vector<std::string>{"A"});
    EXPECT_FALSE(f.model.get("A").checked);
}

// A tab page is bound through its tab: visible follows the tab's visibility, and text follows the
// tab's label. Seeding reads the hidden second tab as not visible.
TEST(ControlBinding, TabPagesShowAndHideTheirTabs) {
    Fixture f;
    auto* tabs = new QTabWidget(&f.parent);
    auto* a = new QWidget;
    auto* b = new QWidget;
    tabs->addTab(a, "Chip Setting");
    tabs->addTab(b, "BSL Memory");
    tabs->setTabVisible(1, false);
    f.binder->bindTab("TabSheetBSL", tabs, b);
    EXPECT_FALSE(f.model.get("TabSheetBSL").visible);
    EXPECT_EQ(f.model.get("TabSheetBSL").text, "BSL Memory");
    f.model.setVisible("TabSheetBSL", true);
    EXPECT_TRUE(tabs->isTabVisible(1));
    f.model.setText("TabSheetBSL", "BSL");
    EXPECT_EQ(tabs->tabText(1), "BSL");
}

// Destroying the binder must cut it off from the model. Nothing then carries the change, so the
// check box stays unchecked.
TEST(ControlBinding, ALateModelChangeAfterTheBinderIsGoneIsHarmless) {
    Fixture f;
    auto* check = new QCheckBox("A", &f.parent);
    f.binder->bind("A", check);
    f.binder.reset();
    f.model.setChecked("A", true);  // must not reach the destroyed binder
    EXPECT_FALSE(check->isChecked());
}

TEST(RadioGroupWidget, NoItemClearsEveryButton) {
    ui::RadioGroup g("V", {"3.3V", "5.0V"}, 2);
    g.setItemIndex(1);
    EXPECT_EQ(g.itemIndex(), 1);
    // -1 leaves no button checked, and itemIndex reports -1 rather than the last choice.
    g.setItemIndex(-1);
    EXPECT_EQ(g.itemIndex(), -1);
    EXPECT_FALSE(g.button(0)->isChecked());
    EXPECT_FALSE(g.button(1)->isChecked());
    g.setItemIndex(7);  // out of range: none
    EXPECT_EQ(g.itemIndex(), -1);
}

}  // namespace
}  // namespace velcor::guitest
