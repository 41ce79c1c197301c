// The main window TEFMProgrammer: tool bar, file edit, the page control with
// the "Chip Setting" tab (option groups, device panel, message log, channel
// gauges) and the hex views, the status bar and the main menu.
//
// The window is a thin front-end over the core's Host: it shows the Host's
// models (log, gauges, options, port list, panels) and calls the core from its
// handlers. It keeps no job state of its own.
//
// Attachment points for the other modules of the host:
//  - control(name) / controlAs<T>(name): every control by its designed name
//    (widgets, menus, menu items, tab pages, the hex views, the timers).
//  - setHandler("SpdBtnProgClick", fn): the handler run by a control's event;
//    a button and the menu item of the same command share one handler (see
//    the command table in MainEFM_X4.cpp). Unset handlers do nothing.
//  - option controls, labels, buttons, menu items and tab pages are bound to
//    host.options by name, so core code can set their state in the model.
#pragma once
#include <QHash>
#include <QKeySequence>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/events.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class QTimer;
class QComboBox;

namespace velcor {
class Host;
class ProductionRecords;
}

namespace velcor::ui {

class ChannelGauge;
class ControlBinder;

struct WindowStart {
    std::string appDir;             // the program directory handed to the start-up
    std::vector<std::string> args;  // project path and "OFF", as typed
};

class TEFMProgrammer : public QMainWindow {
    Q_OBJECT
public:
    // The client area (everything below the menu bar) has this fixed size.
    static constexpr int kClientWidth = 983;
    static constexpr int kClientHeight = 629;
    static constexpr int kGaugeHeight = 18;

    TEFMProgrammer(Host& host, WindowStart start, QWidget* parent = nullptr);
    ~TEFMProgrammer() override;

    Host& host() { return host_; }
    Edition edition() const;

    // Every control by its designed name; nullptr for an unknown name.
    QObject* control(const QString& name) const { return controls_.value(name, nullptr); }
    template <class T>
    T* controlAs(const QString& name) const {
        return qobject_cast<T*>(control(name));
    }
    QStringList controlNames() const { return controls_.keys(); }

    // Sets (or with an empty function clears) the handler `handler`.
    void setHandler(const QString& handler, std::function<void()> fn);
    // Runs the handler; false when none is set.
    bool runHandler(const QString& handler);
    // The handler a control's click or a menu item's trigger runs.
    QString handlerOf(const QString& control) const;

    // Sees every key pressed in the window before the focused control does
    // (the character code, 0x0D for Enter); the key is not consumed.
    void setKeyPreview(std::function<void(int key)> fn) { keyPreview_ = std::move(fn); }

    // True once the start-up has run (the window was shown).
    bool started() const { return started_; }
    // True while the production records store is open (a shared database
    // that is down still queues into its outbox): chips may be programmed.
    bool recordsReady() const;

    // Handlers of this module.
    void SpdBtnExitClick();
    void About1Click();
    void ProductionRecords1Click();
    void RecordsSettings1Click();
    // The reservation check box beside the S/N controls.
    void ChkBoxSNRsvClick();
    void BitBtnFindDevClick();
    void DisConnectXClick();
    void SelectPort(const QString& text);
    void ClearInformation1Click();
    void SelectAll1Click();
    void CopytoClic1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Form construction (MainEFM_X4_form.cpp).
    void buildForm();
    void buildMenus();
    QWidget* buildToolBar(QWidget* parent);
    void buildPages(QWidget* parent);
    void buildChipSettingTab(QWidget* page);
    void buildChipGroup(QWidget* page);
    void buildProgrammingGroup(QWidget* page);
    void buildCommunicationGroup(QWidget* page);
    void buildDeviceColumn(QWidget* page);
    void buildStatusBar();
    template <class W>
    W* named(W* w, const QString& name);
    QAction* menuItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key = {});

    // Model bindings (MainEFM_X4.cpp).
    void bindModels();
    void connectHandlers();
    void showLayout();
    void showGauge(int channel);
    void showChipTotals();
    void showPortList();
    void showPanels();
    void showPartGeometry(const std::string& name);
    void applyEditionCaptions();
    void fitToClientArea();
    // Opens (or opens again) the production records with the station's
    // settings; false with the reason in the log.
    bool openRecords();
    void showRecordsState();
    void setCaption(const QString& control, const QString& caption);

    Host& host_;
    // Every chip attempt on record (Records/production.sqlite in the data directory).
    std::unique_ptr<ProductionRecords> records_;
    WindowStart start_;
    QHash<QString, QObject*> controls_;
    std::map<QString, std::function<void()>> handlers_;
    ControlBinder* binder_ = nullptr;
    std::function<void(int)> keyPreview_;

    QListView* memo_ = nullptr;
    bool memoFollows_ = true;
    QLabel* infoPanel_ = nullptr;
    QComboBox* portCombo_ = nullptr;
    QTabWidget* pages_ = nullptr;
    std::vector<ChannelGauge*> gauges_;
    std::vector<QLabel*> statusPanels_;
    QLabel* chipTotals_ = nullptr;    // chips OK and NG since start-up, beside the counter
    QLabel* recordsState_ = nullptr;  // the production records' state
    QString recordsStateText_;
    int memoTop_ = 0;

    bool started_ = false;
    bool closed_ = false;
    bool updatingPorts_ = false;
};

}  // namespace velcor::ui
