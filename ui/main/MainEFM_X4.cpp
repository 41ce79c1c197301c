#include "ui/main/gauge_layout.h"
#include "ui/main/MainEFM_X4.h"

#include "records/production_records.h"
#include "ui/main/records_dialog.h"
#include "ui/main/records_settings.h"
#include "ui/main/log_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QListView>
#include <QScrollBar>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "engine/commands.h"
#include "engine/discovery.h"
#include "app/chip_selection.h"
#include "app/host.h"
#include "app/host_commands.h"
#include "ui/main/About.h"
#include "ui/main/captions.h"
#include "ui/main/control_binder.h"
#include "ui/main/form_widgets.h"
#include "ui/main/gauge_words.h"

namespace velcor::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Controls whose events run a handler shared with another control (a button
// and the menu item of the same command). Every other control runs the
// handler named after itself: "<control>Click".
struct SharedHandler {
    const char* control;
    const char* handler;
};
constexpr SharedHandler kSharedHandlers[] = {
    {"Exit1", "SpdBtnExitClick"},
    {"Execute1", "SpdBtnOpenClick"},
    {"Download1", "SpdBtnDownLoadClick"},
    {"AutoProgram1", "AutoSpdBtnClick"},
    {"BlankCheck1", "SpdBtnBlankChkClick"},
    {"EraseChip1", "SpdBtnEraseClick"},
    {"Programming1", "SpdBtnProgClick"},
    {"VeriufyDownload1", "SpdBtnVerifyClick"},
    {"ReadChipInfo1", "ReadEFM32xChipInfoClick"},
    {"ReadLockBits1", "BitBtnRdLockBitClick"},
    {"SpedBtnLdHSE", "LoadHSEFirmware1Click"},
    {"CheckBoxBSL", "ChkBoxLkMainClick"},
    {"CheckBoxAAP", "ChkBoxLkMainClick"},
    {"CheckBoxRST", "ChkBoxLkMainClick"},
};

// Controls the window shows from models other than the options model, or
// that hold no state of their own.
bool BoundElsewhere(const QString& name) {
    static const QStringList kNames = {
        "ComboBoxCOM", "InfoPanel", "InfoMemo", "PopupMenu2", "ClearInformation1", "SelectAll1",
        "CopytoClic1", "ViewPageCtrl", "Panel1", "MainMenu1", "StatusBarX", "Timer1", "Timer2",
        "HexViewer", "UsrDataView", "BSLDataView", "HSEDataView", "ChkBoxSNRsv",
        "RecordsSettings1",
    };
    return kNames.contains(name) || name.startsWith("Gauge") || name.startsWith("StatusBarX.") ||
           name.startsWith("TabSheet");
}

const char* DesignedCaption(const char* control) {
    for (const auto& c : EditionCaptions())
        if (std::string_view(c.control) == control) return c.designed;
    return "";
}

}  // namespace

TEFMProgrammer::TEFMProgrammer(Host& host, WindowStart start, QWidget* parent)
    : QMainWindow(parent), host_(host), start_(std::move(start)) {
    buildForm();
    bindModels();
    connectHandlers();
}

TEFMProgrammer::~TEFMProgrammer() = default;

bool TEFMProgrammer::openRecords() {
    QString error;
    const RecordsSettings settings = EffectiveRecordsSettings(Q(host_.engine().dataDir), &error);
    // A settings file that cannot be read leaves no store to produce with:
    // the defaults would send the records to another one.
    const bool settingsOk = error.isEmpty();
    const bool first = records_ == nullptr;
    if (first) records_ = std::make_unique<ProductionRecords>();
    const bool stationOk = settingsOk && ProductionRecords::ValidStation(settings.station, error);
    const bool opened = stationOk && records_->open(settings.url, Q(host_.engine().dataDir), error);
    if (!opened) {
        host_.LogLine(error.toStdString());
        host_.serialReservation = nullptr;
        // A configuration the line cannot work with (an unreadable settings
        // file, a refused password, role or database, a malformed URL, a
        // corrupt file): no chip starts until File > "Records Settings..."
        // names a store that opens.
        if (!stationOk || records_->errorKind() == RecordsError::Config || records_->errorKind() == RecordsError::Corrupt) {
            const std::string why = error.toStdString();
            host_.productionGate = [this, why] {
                host_.op().error("Production is stopped: the production records cannot be used.\n" + why +
                               "\nFix it in File > Records Settings...");
                return false;
            };
        }
        showRecordsState();
        return false;
    }
    host_.productionGate = nullptr;
    if (const QString notice = records_->takeNotice(); !notice.isEmpty()) host_.LogLine(notice.toStdString());
    records_->setStation(settings.station);
    if (first) {
        records_->attach(host_);
        const QPointer<TEFMProgrammer> self(this);
        // The store's news (the shared database lost, back, records
        // forwarded) is already in the log; the status bar shows the state.
        records_->onError = [self](const QString&) {
            if (self) self->showRecordsState();
        };
        host_.recordsFailingChanged.connect([self](bool) {
            if (self) self->showRecordsState();
        });
    }
    auto* reserve = controlAs<QCheckBox>("ChkBoxSNRsv");
    reserve->setEnabled(true);
    {
        const QSignalBlocker quiet(reserve);
        reserve->setChecked(settings.reserveSerials);
    }
    if (settings.reserveSerials) records_->reserveSerialsFor(host_);
    else host_.serialReservation = nullptr;
    showRecordsState();
    return true;
}

bool TEFMProgrammer::recordsReady() const { return records_ != nullptr && records_->isOpen(); }

void TEFMProgrammer::showRecordsState() {
    // The state of the store has a panel of its own beside the counter
    // (every change is in the log too); the whole text is its tool tip.
    const Edition e = host_.edition();
    QString text;
    QString word;
    bool fine = false;
    if (host_.recordsFailing()) {
        // No new chip starts until the store takes rows again.
        text = AddedText(AddedTextId::RecordsNotWritable, e);
        word = AddedText(AddedTextId::RecordsNotWritableWord, e);
    } else if (records_ && records_->sharedDown()) {
        text = AddedText(AddedTextId::RecordsUnreachableFor, e)
                   .arg(records_->description())
                   .arg(records_->queuedCount())
                   .arg(records_->destination());
        word = AddedText(AddedTextId::RecordsQueuedWord, e).arg(records_->queuedCount());
    } else if (records_ && records_->queuedCount() > 0) {
        text = AddedText(AddedTextId::RecordsForwarding, e).arg(records_->description()).arg(records_->queuedCount());
        word = AddedText(AddedTextId::RecordsQueuedWord, e).arg(records_->queuedCount());
    } else if (!records_ || !records_->isOpen()) {
        text = AddedText(host_.productionGate ? AddedTextId::RecordsRefused : AddedTextId::RecordsNotOpen, e);
        word = AddedText(AddedTextId::RecordsOffWord, e);
    } else {
        text = AddedText(AddedTextId::RecordsOpen, e).arg(records_->description());
        word = AddedText(AddedTextId::RecordsWord, e);
        fine = true;
    }
    recordsState_->setText(word);
    recordsState_->setToolTip(text);
    recordsState_->setStyleSheet(fine ? QString() : QStringLiteral("color: #B01010; font-weight: bold;"));
    recordsStateText_ = text;
}

void TEFMProgrammer::bindModels() {
    const QPointer<TEFMProgrammer> self(this);

    // Message log: the memo follows the newest line while it is scrolled
    // to the bottom, and stays where the operator scrolled it otherwise.
    auto* lines = memo_->model();
    connect(lines, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = memo_->verticalScrollBar();
        memoFollows_ = bar->value() >= bar->maximum();
    });
    connect(lines, &QAbstractItemModel::rowsInserted, this, [this] {
        if (memoFollows_) memo_->scrollToBottom();
    });

    // Gauges and the memo height they leave.
    host_.gauges.changed.connect([self](int ch) {
        if (self) self->showGauge(ch);
    });
    host_.gauges.layoutChanged.connect([self] {
        if (self) self->showLayout();
    });
    for (int ch = 0; ch < kChannelCount; ++ch) showGauge(ch);
    showLayout();

    // Port list; until the first search it shows the designed text.
    if (host_.engine().portList.items().empty() && host_.engine().portList.text().empty())
        host_.setPortListText(DesignedCaption("ComboBoxCOM"));
    host_.engine().portList.changed.connect([self] {
        if (self) self->showPortList();
    });
    showPortList();

    // Device panel and status bar.
    for (int i : {0, 1, 3}) {
        if (host_.panels.statusPanel(i).empty())
            host_.panels.setStatusPanel(i, DesignedCaption(QString("StatusBarX.%1").arg(i).toUtf8().constData()));
    }
    host_.panels.changed.connect([self] {
        if (self) self->showPanels();
    });
    showPanels();

    // Every other named control: its state lives in the options model.
    binder_ = new ControlBinder(host_.options, this);
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
        if (BoundElsewhere(it.key()) || it.key() == "FormClient") continue;
        binder_->bind(it.key(), it.value());
    }
    for (const char* sheet : {"TabSheetChipSet", "TabSheetFlash", "TabSheetUser", "TabSheetBSL", "TabSheetHSE"})
        binder_->bindTab(sheet, pages_, controlAs<QWidget>(sheet));

    // What the part decides beside the controls' state: the place of
    // ChkBoxErERS and the last page of the page range.
    host_.options.changed.connect([self](const std::string& name) {
        if (self) self->showPartGeometry(name);
    });
    for (const char* name : {"ChkBoxErERS:layout", "SpinEditPS:max", "SpinEditPE:max"})
        if (host_.options.has(name)) showPartGeometry(name);
}

void TEFMProgrammer::showPartGeometry(const std::string& name) {
    if (name == "ChkBoxErERS:layout") {
        auto* box = controlAs<WrapCheckBox>("ChkBoxErERS");
        const ControlGeometry& g = host_.options.get(name).value == 1 ? kErersEfm8Geometry : kErersOtherGeometry;
        box->setWordWrap(g.wordWrap);
        box->setGeometry(g.left, g.top, g.width, g.wordWrap ? 46 : 20);
    } else if (name == "SpinEditPS:max" || name == "SpinEditPE:max") {
        const long long last = host_.options.get(name).value;
        auto* spin = controlAs<QSpinBox>(Q(name.substr(0, name.size() - 4)));
        // The spin box clamps its value; the binding hands the clamp to the model.
        if (spin != nullptr && last >= 0) spin->setMaximum(static_cast<int>(std::min<long long>(last, 65535)));
    }
}

void TEFMProgrammer::connectHandlers() {
    handlers_["SpdBtnExitClick"] = [this] { SpdBtnExitClick(); };
    handlers_["About1Click"] = [this] { About1Click(); };
    handlers_["ProductionRecords1Click"] = [this] { ProductionRecords1Click(); };
    handlers_["RecordsSettings1Click"] = [this] { RecordsSettings1Click(); };
    handlers_["ChkBoxSNRsvClick"] = [this] { ChkBoxSNRsvClick(); };
    handlers_["BitBtnFindDevClick"] = [this] { BitBtnFindDevClick(); };
    handlers_["DisConnectXClick"] = [this] { DisConnectXClick(); };
    handlers_["BitBtnFreshClick"] = [this] { RefreshPortList(host_); };
    handlers_["ClearInformation1Click"] = [this] { ClearInformation1Click(); };
    handlers_["SelectAll1Click"] = [this] { SelectAll1Click(); };
    handlers_["CopytoClic1Click"] = [this] { CopytoClic1Click(); };

    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
        const QString handler = handlerOf(it.key());
        QObject* c = it.value();
        if (auto* action = qobject_cast<QAction*>(c)) {
            if (action->menu() == nullptr)
                connect(action, &QAction::triggered, this, [this, handler] { runHandler(handler); });
        } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
            connect(button, &QAbstractButton::clicked, this, [this, handler] { runHandler(handler); });
        } else if (auto* panel = qobject_cast<ClickPanel*>(c)) {
            connect(panel, &ClickPanel::clicked, this, [this, handler] { runHandler(handler); });
        } else if (auto* timer = qobject_cast<QTimer*>(c)) {
            const QString tick = it.key() + "Timer";
            connect(timer, &QTimer::timeout, this, [this, tick] { runHandler(tick); });
        }
    }
    connect(portCombo_, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!updatingPorts_) SelectPort(text);
    });
}

QString TEFMProgrammer::handlerOf(const QString& control) const {
    for (const auto& s : kSharedHandlers)
        if (control == s.control) return s.handler;
    return control + "Click";
}

void TEFMProgrammer::setHandler(const QString& handler, std::function<void()> fn) {
    if (fn) handlers_[handler] = std::move(fn);
    else handlers_.erase(handler);
}

bool TEFMProgrammer::runHandler(const QString& handler) {
    auto it = handlers_.find(handler);
    if (it == handlers_.end()) return false;
    // The handler may replace itself; run a copy.
    const auto fn = it->second;
    fn();
    return true;
}

// --- models -> widgets ---------------------------------------------------

void TEFMProgrammer::showGauge(int channel) {
    if (channel < 0 || channel >= kChannelCount) return;
    // Step, result and reason come from the engine's typed gauge, never from the log.
    const Gauge& g = host_.gauges.at(channel);
    ChannelGauge* bar = gauges_[static_cast<std::size_t>(channel)];
    const int maximum = g.maximum > 0 ? g.maximum : 1;
    bar->setMaximum(maximum);
    bar->setValue(std::clamp(g.progress, 0, maximum));
    bar->setEnabled(g.enabled);
    bar->setAnswered(g.enabled);
    const GaugeState state = ShownState(g);
    bar->setShown(state, state == GaugeState::Idle ? QString() : GaugeWords(g, host_.edition()));
    bar->setCounts(CountWords(g.chipsOk, g.chipsNg));
    showChipTotals();
}

void TEFMProgrammer::showChipTotals() {
    const QString text = ChipTotalsText(host_.gauges.totalOk(), host_.gauges.totalNg(), host_.edition());
    if (chipTotals_ != nullptr && chipTotals_->text() != text) chipTotals_->setText(text);
}

void TEFMProgrammer::showLayout() {
    const GaugeLayout layout = GaugeLayoutFor(host_.gauges.visibleCount());
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const Gauge& g = host_.gauges.at(ch);
        QProgressBar* bar = gauges_[static_cast<std::size_t>(ch)];
        // A hidden gauge stays where it last was.
        if (g.visible) bar->move(bar->x(), layout.tops[static_cast<std::size_t>(ch)]);
        bar->setVisible(g.visible);
    }
    memo_->setGeometry(memo_->x(), memoTop_, memo_->width(), layout.memoHeight);
}

void TEFMProgrammer::showPortList() {
    updatingPorts_ = true;
    const QSignalBlocker block(portCombo_);
    portCombo_->clear();
    for (const auto& item : host_.engine().portList.items()) portCombo_->addItem(Q(item));
    const QString text = Q(host_.engine().portList.text());
    portCombo_->setCurrentIndex(portCombo_->findText(text));
    portCombo_->setEditText(text);
    updatingPorts_ = false;
}

void TEFMProgrammer::showPanels() {
    infoPanel_->setText(Q(host_.panels.infoPanel()));
    for (int i = 0; i < 4; ++i) statusPanels_[static_cast<std::size_t>(i)]->setText(Q(host_.panels.statusPanel(i)));
}

// --- editions -------------------------------------------------------------

void TEFMProgrammer::setCaption(const QString& control, const QString& caption) {
    if (control == "ComboBoxCOM") {
        host_.setPortListText(caption.toStdString());
    } else if (control.startsWith("StatusBarX.")) {
        host_.panels.setStatusPanel(control.mid(11).toInt(), caption.toStdString());
    } else if (binder_->ownsText(control)) {
        host_.options.setText(control.toStdString(), caption.toStdString());
    } else if (auto* box = controlAs<QGroupBox>(control)) {
        box->setTitle(caption);  // the radio group
    } else if (auto* button = controlAs<QAbstractButton>(control)) {
        button->setText(caption);  // check boxes
    } else if (auto* action = controlAs<QAction>(control)) {
        action->setText(caption);  // menu items not bound to the options model
    }
}

void TEFMProgrammer::applyEditionCaptions() {
    if (host_.edition() != Edition::English) return;
    for (const auto& c : EditionCaptions()) setCaption(c.control, QString::fromUtf8(c.english));
}

// --- life cycle -----------------------------------------------------------

void TEFMProgrammer::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (started_) return;
    started_ = true;
    // Keys reach the window once from the platform, before the focused control.
    if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
    if (parentWidget() == nullptr) {
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - rect().center());
        }
    }
    // Start-up: the edition's captions, the Chip Setting page in front with
    // the user-data tab hidden, then the core's start-up (greeting, search).
    applyEditionCaptions();
    fitToClientArea();
    host_.options.setVisible("TabSheetUser", false);
    pages_->setCurrentWidget(controlAs<QWidget>("TabSheetChipSet"));
    QTimer::singleShot(0, this, [this] {
        if (closed_) return;
        host_.Startup(start_.appDir, start_.args);
        openRecords();
        // The timers run from the end of the start-up on (Timer2 waits for
        // the units the start-up searched).
        for (const char* t : {"Timer1", "Timer2"}) controlAs<QTimer>(t)->start();
    });
}

void TEFMProgrammer::fitToClientArea() {
    // The client area below the menu bar is fixed; the menu bar's height
    // depends on the fonts of its captions.
    menuBar()->adjustSize();
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void TEFMProgrammer::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        for (const char* t : {"Timer1", "Timer2"}) controlAs<QTimer>(t)->stop();
        host_.Shutdown();
    }
    event->accept();
}

namespace {

// A control where a blank is text being typed: the blank is its own and
// does not start Auto.
bool TypesBlanks(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(w) != nullptr ||
           (qobject_cast<const QComboBox*>(w) != nullptr && static_cast<const QComboBox*>(w)->isEditable());
}

}  // namespace

bool TEFMProgrammer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && keyPreview_ && watched == windowHandle()) {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) code = 0x0D;
        else if (!key->text().isEmpty()) code = key->text().at(0).unicode();
        QWidget* focus = QApplication::focusWidget();
        // The window never sends what it does not show. A blank typed into an
        // edit is the edit's. On a check box, radio button or button the
        // blank is the Auto key only: the control is not toggled or pressed
        // behind the run's back, so the settings sent are those on screen.
        // Enter runs Auto from anywhere; a spin box's pending text is taken
        // in by the settings collection before it reads the controls.
        if (code == ' ' && TypesBlanks(focus)) return QMainWindow::eventFilter(watched, event);
        if (code != 0) keyPreview_(code);
        if (code == ' ' && qobject_cast<QAbstractButton*>(focus) != nullptr) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- handlers ---------------------------------------------------------------

void TEFMProgrammer::SpdBtnExitClick() {
    host_.CloseAllPorts();
    close();
}

void TEFMProgrammer::ProductionRecords1Click() {
    if (!records_) {
        host_.op().information(AddedText(AddedTextId::RecordsCannotOpen, host_.edition()).toStdString());
        return;
    }
    ProductionRecordsDialog dialog(*records_, this, ProductionRecordsDialog::kShownRecords, host_.edition());
    dialog.exec();
}

void TEFMProgrammer::RecordsSettings1Click() {
    if (JobBusy(host_)) {
        host_.op().information(AddedText(AddedTextId::RecordsBusy, host_.edition()).toStdString());
        return;
    }
    const QString dataDir = Q(host_.engine().dataDir);
    RecordsSettingsDialog dialog(LoadRecordsSettings(dataDir), this);
    ApplySettingsTexts(dialog, host_.edition());
    if (dialog.exec() != QDialog::Accepted) return;
    const RecordsSettings chosen = dialog.settings();
    // The new store must open before it is kept.
    {
        ProductionRecords probe;
        QString error;
        if (!probe.open(chosen.url, dataDir, error)) {
            host_.op().error(error.toStdString());
            return;
        }
    }
    QString error;
    if (!SaveRecordsSettings(dataDir, chosen, error)) {
        host_.op().error(error.toStdString());
        return;
    }
    if (openRecords()) host_.LogLine(("Production records: " + records_->description()).toStdString());
}

void TEFMProgrammer::ChkBoxSNRsvClick() {
    auto* box = controlAs<QCheckBox>("ChkBoxSNRsv");
    const QString dataDir = Q(host_.engine().dataDir);
    QString error;
    RecordsSettings settings = LoadRecordsSettings(dataDir, &error);
    // Saving the choice over settings that could not be read would write the
    // defaults in their place.
    if (!error.isEmpty()) {
        host_.LogLine(error.toStdString());
        const QSignalBlocker quiet(box);
        box->setChecked(!box->isChecked());
        return;
    }
    settings.reserveSerials = box->isChecked();
    if (!SaveRecordsSettings(dataDir, settings, error)) host_.LogLine(error.toStdString());
    if (box->isChecked() && records_ && records_->isOpen()) {
        records_->reserveSerialsFor(host_);
        host_.LogLine("On-line serial numbers are reserved in the production records.");
    } else {
        host_.serialReservation = nullptr;
        if (!box->isChecked()) host_.LogLine("On-line serial numbers are no longer reserved in the production records.");
    }
}

void TEFMProgrammer::About1Click() {
    TAboutForm about(this);
    about.exec();
}

void TEFMProgrammer::BitBtnFindDevClick() { SearchAndConnect(host_); }

void TEFMProgrammer::DisConnectXClick() { DisconnectAll(host_); }

void TEFMProgrammer::SelectPort(const QString& text) { velcor::SelectPort(host_, text.toStdString()); }

void TEFMProgrammer::ClearInformation1Click() { host_.log.clear(); }

void TEFMProgrammer::SelectAll1Click() {
    memo_->setFocus();
    memo_->selectAll();
}

void TEFMProgrammer::CopytoClic1Click() {
    const QString text = SelectedMemoText(*memo_);
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

}  // namespace velcor::ui
