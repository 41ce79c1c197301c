// The application: it holds the engine of the run, the observable models the
// front-ends bind to (log, gauges, option controls, port list, panels), and
// the settings collection from the option controls. The window, the CLI and
// the tests build one Host; the models are fed from the engine's events.
//
// Front-ends read the engine through engine() (const) and act through the
// Host's commands and the application's functions (app/*.h,
// app/host_commands.h); only the application reaches the engine to change it
// (Core() in app/host_internal.h).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/models.h"
#include "app/session_log.h"
#include "engine/engine.h"

namespace velcor {

using HostPlatform = EngineParts;

// Where the logs (Log/), the production records (Records/) and ResDW.Txt go,
// in this order:
//   1. VELCOR_DATA_DIR, an absolute path;
//   2. DataDir= in velcor200efm.conf of the system's settings directory (a
//      shared station's /var/lib/velcor200efm);
//   3. the program directory, unless it is under /usr (an installed program
//      never writes there), when its "Log/" folder can be written;
//   4. the user's data directory ($XDG_DATA_HOME or ~/.local/share, then
//      Velcor200EFM/).
// `fellBack` is set when a directory of 1 to 3 was asked for but could not be
// written. A shared directory (1, 2) makes the files the program creates
// group-writable (umask without group write), so the operators of a
// station's group share one store.
std::string ChooseDataDir(const std::string& appDir, bool& fellBack);
// The same with the system's settings directory given ("" for none).
std::string ChooseDataDirWith(const std::string& appDir, const std::string& systemConfigDir, bool& fellBack);
// The system's settings directory of a program directory: VELCOR_CONFIG_DIR
// when it is an absolute path, else /etc/velcor200efm/ for a program
// installed under /usr, "" for any other (a build tree).
std::string SystemConfigDir(const std::string& appDir);
// True when `dir` is /usr or below it.
bool UnderUsr(const std::string& dir);
// The value of `key` in a "key=value" file ("#" starts a comment line), or "".
std::string ConfigValue(const std::string& path, const std::string& key);

class Host : public EngineEvents, public JobHost, public SentDataTap {
public:
    Host(Edition edition, const HostPlatform& platform);
    ~Host() override;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The engine of the run, to read: its records, the channels, the port
    // list, the run state.
    const Engine& engine() const { return *engine_; }
    Edition edition() const { return engine_->edition(); }

    // --- commands to the engine ---------------------------------------------
    // The message log ("> HH:mm:ss text", with the channel, the text as it is).
    void LogLine(const std::string& text) { engine_->LogLine(text); }
    void LogChannelLine(const std::string& text, int channel) { engine_->LogChannelLine(text, channel); }
    void MemoLine(const std::string& text) { engine_->MemoLine(text); }
    // Closes every open channel port; queued bytes reach the line first.
    void CloseAllPorts() { engine_->CloseAllPorts(); }
    // The person at the machine (the front-end's own operator, the one the
    // engine asks too): message boxes, questions, beeps.
    Operator& op() { return engine_->op; }
    // Where the ports deliver their bytes, hang-ups and warnings.
    PortListener& portListener() { return *engine_; }
    // Where the port list comes from: a connection file other than the
    // program's, or ports given directly in channel order ({} and "": the defaults).
    void setPortSource(std::vector<std::string> fixedPorts, std::string connectionFile);
    // The port box's text and the listing it shows (the window's and the
    // command line's port choice).
    void setPortListText(const std::string& text);
    void clearPortList();

    // --- observable models ------------------------------------------------------
    LogModel log;
    GaugeModel gauges;
    OptionsModel options;
    PanelModel panels;
    // The project file the job was last opened from (empty: none).
    std::string projectFile;
    // What each channel's unit answered identify with ("name - H/W V2").
    std::array<std::string, kChannelCount> unitText;
    // The serial number the channel's chip gets in the current run, or -1.
    long long channelSerial(int channel) const;

    // Set while a restore sets the controls: the option rules then show no notices.
    bool quietRules = false;

    // --- life cycle --------------------------------------------------------
    // Runs once, when the main window is first shown. `appDir` is the
    // program's directory (with or without a trailing '/'); `args` are the
    // command-line arguments (project path, "OFF").
    void Startup(const std::string& appDir, const std::vector<std::string>& args);
    // Records every attempt still open as interrupted, then closes the ports
    // and the session log file (removed when it holds six lines or fewer).
    void Shutdown();

    // The session log file, written line by line from start-up on.
    const SessionLog& sessionLog() const { return sessionLog_; }

    // The program directory (a trailing '/' is added), before start-up.
    void setProgramDir(const std::string& dir);
    // The answer to the offset dialog a binary main file opens (the window's
    // dialog, or the command line's --bin-offset).
    void setOffsetDialog(OffsetDialog dialog);

    // Start-up step 3 (reset of the chip settings) and step 10 (image fill).
    void resetChipSettings();
    void fillImages();

    // The read-address dialog of the window; without one, the address and
    // length already in the job settings are read.
    std::function<bool()> readAddressDialog;

    // --- outcomes, for front-ends that report them -----------------------
    Signal<int> operationStarted;
    // Before a channel's end goes out on operationEnded: what must be on
    // record before anyone hears of the end (the production records) listens here.
    Signal<int, const Outcome&> operationEnding;
    Signal<int, const Outcome&> operationEnded;
    // A status code was reported for a channel (its text is in the log).
    Signal<int, std::uint8_t> statusCode;
    Signal<std::uint32_t> serialNumberAdvanced;
    // Image bytes were rewritten and shown again.
    Signal<ImageArea, std::uint32_t, std::uint32_t> imageShown;
    // Image bytes went out to a unit in a data packet (channel, area, bytes, count).
    Signal<int, SentArea, const std::uint8_t*, std::size_t> bytesSent;
    // The unattended run asks to close the program.
    Signal<> closeRequested;
    // Barcode and station programming: a chip took its code, a chip ended
    // (before the front-end's dialog or printer reports it).
    Signal<int, const std::string&> barcodeChipStarted;
    Signal<int, const std::string&, const Outcome&> barcodeChipEnded;

    // --- EngineEvents ------------------------------------------------------
    void logLine(const std::string& line) override;
    void channelStarted(int channel) override;
    void gaugeChanged(int channel, const Gauge& gauge) override;
    void gaugesLaidOut(int visible) override;
    void channelEnded(int channel, const Outcome& outcome) override;
    void statusReported(int channel, std::uint8_t code) override;
    void unitIdentified(int channel, const std::string& text) override;
    void imageChanged(ImageArea area, std::uint32_t start, std::uint32_t end) override;
    void serialAdvanced(std::uint32_t next) override;
    void totalsChanged(std::int32_t okTotal) override;
    void codeChipStarted(int channel, const std::string& code) override { barcodeChipStarted.notify(channel, code); }
    void codeChipEnded(int channel, const std::string& code, const Outcome& outcome) override;
    bool commitEnd(int channel, const std::string* code, const Outcome& outcome) override;

    // --- the record of every attempt's end ----------------------------------
    // Set by the production records: writes an attempt's end (`code` null
    // for an operation); false when the row could not be committed. Unset:
    // nothing is kept and every end counts as recorded.
    std::function<bool(int channel, const std::string* code, const Outcome& outcome)> recordEnd;
    // Set by the production records: whether rows can be written again (it
    // retries what could not be written); asked at most once a second while
    // the records are failing.
    std::function<bool()> recordsWritable;
    // An end could not go on record and the store has not taken a row since:
    // no new chip starts (recordsReady is false).
    bool recordsFailing() const { return recordsFailing_; }
    // The records failed, or work again.
    Signal<bool> recordsFailingChanged;

    // --- SentDataTap ---------------------------------------------------------
    void imageBytesSent(int channel, SentArea area, const std::uint8_t* bytes, std::size_t count) override;

    // --- JobHost ------------------------------------------------------------
    bool collectSettings() override;
    void composeHeader() override;
    bool writeLog(const std::string& path) override;
    bool chooseReadAddress() override;
    int openProject(const std::string& path) override;
    void closeMainWindow() override;
    bool reserveSerials(std::uint32_t& value, int count, std::uint32_t gain) override;
    bool recordsReady() override;
    // Set when serial numbers are reserved in a shared store (the production
    // records); unset, every number is free.
    std::function<bool(std::uint32_t& value, int count, std::uint32_t gain)> serialReservation;
    // Set by a front-end that must not start chips now (the production
    // records refuse their configuration): false refuses the command, after
    // the gate told the operator why.
    std::function<bool()> productionGate;

private:
    friend Engine& Core(Host& host);
    friend const Engine& Core(const Host& host);

    std::string sessionLogPath() const;
    void openSessionLog();

    SessionLog sessionLog_;
    bool sessionLogOpened_ = false;
    bool recordsFailing_ = false;
    // The end announced next on the channel has been committed (commitEnd);
    // an end announced without it (a caller other than the engine) is
    // committed as it is announced.
    std::array<bool, kChannelCount> committed_{};
    // Commits an end announced without commitEnd; the outcome that goes out.
    Outcome commitAnnounced(int channel, const std::string* code, const Outcome& outcome);
    std::int64_t recordsProbeMs_ = 0;
    // Last: built with the Host as its event sink and job host, it goes first
    // at destruction.
    std::unique_ptr<Engine> engine_;
};

}  // namespace velcor
