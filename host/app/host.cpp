/*
 * Chooses where the run's files go and reads single keys from a settings file, then wires a Host
 * to its engine. The Host receives every engine event and forwards it to the observable models and
 * signals. Startup must run first: it picks the data directory before openSessionLog builds its
 * path from it, then fills the images and searches for units. Each end an engine announces passes
 * through commitEnd, or through commitAnnounced when commitEnd was not called. That step writes
 * the production record first and tracks whether records are failing. recordsReady then throttles
 * the retries while they fail.
 */
#include "app/host.h"

#include "app/host_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/project_file.h"

#include "app/control_settings.h"
#include "app/job.h"
#include "app/image_views.h"
#include "common/atomic_file.h"
#include "engine/serial_number.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>

#include "engine/discovery.h"
#include "engine/ticks.h"
#include "images/image_buffers.h"

namespace velcor {

namespace fs = std::filesystem;

namespace {

// An empty directory becomes "./", "abc" becomes "abc/", and "abc/" is returned as it is.
std::string WithSlash(std::string dir) {
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir.push_back('/');
    return dir;
}

// Errors from create_directories are ignored, because the open below decides the answer. The
// result is true only when a new file can be created in the folder, and the test file is removed
// again.
bool DirectoryWritable(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A name of this process's own, created new: whatever else lies in the
    // folder (a pipe of that name would hold a plain open for ever) is not
    // opened.
    const std::string probe = dir + ".velcor-write-test-" + std::to_string(::getpid());
    // O_EXCL fails when the name already exists, and O_NOFOLLOW refuses a symbolic link at that
    // name.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    fs::remove(probe, ec);
    return true;
}

std::string UserDataDir() {
    // XDG_DATA_HOME counts only when it is an absolute path, while HOME only needs to be
    // non-empty. Without either, /tmp is used.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') return WithSlash(x) + "Velcor200EFM/";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return WithSlash(home) + ".local/share/Velcor200EFM/";
    return "/tmp/Velcor200EFM/";
}

}  // namespace

bool UnderUsr(const std::string& dir) {
    std::error_code ec;
    // weakly_canonical resolves ".." and links in the part that exists, so "/usr/../home/x" is not
    // under /usr. The "/usr/" prefix test keeps "/usrlocal" out. If canonicalisation yields
    // nothing, the raw text is tested instead.
    std::string path = fs::weakly_canonical(fs::absolute(dir, ec), ec).string();
    if (path.empty()) path = dir;
    return path == "/usr" || path.rfind("/usr/", 0) == 0;
}

std::string SystemConfigDir(const std::string& appDir) {
    if (const char* env = std::getenv("VELCOR_CONFIG_DIR"); env != nullptr && *env == '/') return WithSlash(env);
    return UnderUsr(appDir) ? "/etc/velcor200efm/" : "";
}

std::string ConfigValue(const std::string& path, const std::string& key) {
    std::error_code ec;
    // A missing file or a directory gives "".
    if (!fs::is_regular_file(path, ec)) return "";
    std::ifstream in(path);
    std::string line;
    std::string value;
    // Reading stops after 1000 lines. The loop does not stop at a match, so the last line with the
    // key wins.
    for (int n = 0; n < 1000 && std::getline(in, line); ++n) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line[start] == ';') continue;
        const auto eq = line.find('=', start);
        if (eq == std::string::npos) continue;
        std::string name = line.substr(start, eq - start);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name != key) continue;
        value = line.substr(eq + 1);
        const auto first = value.find_first_not_of(" \t");
        value = first == std::string::npos ? "" : value.substr(first);
        // A trailing '\r' is also dropped, so a file with CRLF line endings gives "  DataDir =
        // /var/x \r" -> "/var/x".
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
    }
    return value;
}

std::string ChooseDataDirWith(const std::string& appDir, const std::string& systemConfigDir, bool& fellBack) {
    fellBack = false;
    std::string shared;
    // The environment variable takes precedence over the settings file. Either value is used only
    // when it is an absolute path.
    if (const char* env = std::getenv("VELCOR_DATA_DIR"); env != nullptr && *env == '/') {
        shared = env;
    } else if (!systemConfigDir.empty()) {
        const std::string configured = ConfigValue(WithSlash(systemConfigDir) + "velcor200efm.conf", "DataDir");
        if (!configured.empty() && configured[0] == '/') shared = configured;
    }
    if (!shared.empty()) {
        // Files made from here on are writable by the directory's group.
        const mode_t mask = ::umask(0);
        ::umask(mask & ~static_cast<mode_t>(S_IWGRP));
        if (DirectoryWritable(WithSlash(shared) + "Log/")) return WithSlash(shared);
        ::umask(mask);
        fellBack = true;
    } else if (!UnderUsr(appDir)) {
        const std::string dir = WithSlash(appDir);
        if (DirectoryWritable(dir + "Log/")) return dir;
        fellBack = true;
    }
    // This is the last resort: its creation is attempted, but the path is returned whether or not
    // that succeeds.
    const std::string dir = UserDataDir();
    std::error_code ec;
    fs::create_directories(dir + "Log/", ec);
    return dir;
}

std::string ChooseDataDir(const std::string& appDir, bool& fellBack) {
    return ChooseDataDirWith(appDir, SystemConfigDir(appDir), fellBack);
}

Host::Host(Edition edition, const HostPlatform& platform)
    : engine_(std::make_unique<Engine>(edition, platform, *this, *this)) {
    engine_->sentTap = this;
}

Engine& Core(Host& host) { return *host.engine_; }
const Engine& Core(const Host& host) { return *host.engine_; }

void Host::setOffsetDialog(OffsetDialog dialog) { engine_->images.offsetDialog = std::move(dialog); }

void Host::setPortSource(std::vector<std::string> fixedPorts, std::string connectionFile) {
    engine_->fixedPorts = std::move(fixedPorts);
    engine_->connectionFile = std::move(connectionFile);
}

void Host::setPortListText(const std::string& text) { engine_->portList.setText(text); }

void Host::clearPortList() { engine_->portList.clear(); }

long long Host::channelSerial(int channel) const {
    if (channel < 0 || channel >= kChannelCount) return -1;
    const int slot = engine_->serials.slot[static_cast<std::size_t>(channel)];
    if (slot < 0 || !engine_->settings.sn.online || !engine_->serials.active) return -1;
    // The result is -1 for an out-of-range channel, a negative slot, serial numbers not online, or
    // an inactive reservation. Otherwise it is base + slot * snGain, for example 1000 + 2 * 5 =
    // 1010. The sum is computed in long long, so it can exceed 32 bits.
    return static_cast<long long>(engine_->serials.base) + static_cast<long long>(slot) * engine_->settings.sn.snGain;
}

void Host::imageBytesSent(int channel, SentArea area, const std::uint8_t* bytes, std::size_t count) {
    bytesSent.notify(channel, area, bytes, count);
}

Host::~Host() = default;

void Host::resetChipSettings() { ResetChipSettings(*engine_); }

void Host::fillImages() { FillAllImages(engine_->images); }

void Host::setProgramDir(const std::string& dir) { engine_->state.appDir = WithSlash(dir); }

void Host::Startup(const std::string& appDir, const std::vector<std::string>& args) {
    // 1. The settings header carries random bytes.
    std::srand(static_cast<unsigned>(engine_->clock.nowMs() ^ static_cast<std::int64_t>(std::time(nullptr))));
    // 2.
    engine_->state.appDir = WithSlash(appDir);
    // 3. Chip settings and the per-channel operation state (the reset of the
    // chip settings also resets the channel records).
    engine_->state.chipSelected = 0;
    engine_->state.imageLoaded = 0;
    // Runs after the selection and image flags are zeroed, and it also resets the per-channel
    // records.
    resetChipSettings();
    // 4. The edition's captions are the front-end's; the flag is set here.
    engine_->state.languageFlag = engine_->edition() == Edition::English ? 1 : 0;
    // 6. The log directory; a read-only program directory falls back to the
    // user's data directory.
    bool fellBack = false;
    // Must come before openSessionLog, because sessionLogPath builds its path from dataDir.
    engine_->dataDir = ChooseDataDir(engine_->state.appDir, fellBack);
    // The session log file streams from here on, the lines so far first.
    openSessionLog();
    // 9.
    engine_->state.unitCount = 0;
    engine_->state.chipEventState.fill(0);
    engine_->state.secureOptionFlags.fill(0);
    // 10.
    fillImages();
    // 11.
    engine_->LogLine("Hello Velcor200EFM User!------ Today is : " + engine_->dateText());
    // Logged after the greeting, so the session log states where the files went.
    if (fellBack) engine_->LogLine("The data directory is not writable; logs go to " + engine_->dataDir);
    // 12.
    SearchAndConnect(*engine_);
    // 13.
    engine_->state.closeWhenDone = 0;
    // The first argument is the project path and turns on unattended mode. The second is compared
    // after upper-casing, so "off" and "Off" also set closeWhenDone.
    if (args.empty()) {
        engine_->state.unattendedMode = 0;
    } else {
        engine_->state.downloadDoneCount = 0;
        engine_->state.unattendedMode = 1;
        engine_->state.cmdProjectPath = args[0];
        if (args.size() > 1) {
            std::string second = args[1];
            for (char& ch : second) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (second == "OFF") engine_->state.closeWhenDone = 1;
        }
    }
}

std::string Host::sessionLogPath() const {
    // '-', '/' and ':' from the date and time text become '_', so the name holds no path
    // separator.
    std::string name = "EFM_" + engine_->dateText() + "_" + engine_->timeText();
    for (char& ch : name)
        if (ch == '-' || ch == '/' || ch == ':') ch = '_';
    // Before a data directory is chosen, the program directory is used.
    return (engine_->dataDir.empty() ? engine_->state.appDir : engine_->dataDir) + "Log/" + name + ".log";
}

void Host::openSessionLog() {
    // Set even when the open fails, so Shutdown takes the close path and reports the failure there
    // rather than writing the model's lines.
    sessionLogOpened_ = true;
    // Two runs started in the same second keep a file each ("..._2.log").
    const std::string path = sessionLogPath();
    bool opened = sessionLog_.open(path);
    // Retries happen only while the failure is "already exists", up to suffix _9. substr drops
    // ".log", so "X.log" becomes "X_2.log".
    for (int n = 2; !opened && n <= 9 && errno == EEXIST; ++n)
        opened = sessionLog_.open(path.substr(0, path.size() - 4) + "_" + std::to_string(n) + ".log");
    // A failure is reported at close.
    for (const auto& line : log.lines()) sessionLog_.write(line);
}

void Host::Shutdown() {
    // Every chip still in progress goes on record as interrupted first.
    InterruptAttempts(*engine_);
    engine_->CloseAllPorts();
    if (sessionLogOpened_) {
        // A close failure is reported only when the file held more lines than kLinesKeptOnlyAbove.
        const bool kept = sessionLog_.linesWritten() > SessionLog::kLinesKeptOnlyAbove;
        if (!sessionLog_.close() && kept) engine_->op.error("Write Log File error!");
    } else if (log.size() > SessionLog::kLinesKeptOnlyAbove && !writeLog(sessionLogPath())) {
        // No start-up ran: the lines so far are written at close.
        engine_->op.error("Write Log File error!");
    }
    // The result file is written only when at least one download finished and every unit finished.
    if (engine_->state.downloadDoneCount != 0 && engine_->state.downloadDoneCount == engine_->state.unitCount) WriteResultFile(*engine_);
}

// --- events from the engine --------------------------------------------------

void Host::logLine(const std::string& line) {
    // The file first: a line anyone has seen is in the file.
    if (sessionLogOpened_) sessionLog_.write(line);
    log.append(line);
}

void Host::channelStarted(int channel) { operationStarted.notify(channel); }

void Host::gaugeChanged(int channel, const Gauge& gauge) { gauges.set(channel, gauge); }

void Host::gaugesLaidOut(int visible) { gauges.layOut(visible); }

Outcome Host::commitAnnounced(int channel, const std::string* code, const Outcome& outcome) {
    // An out-of-range channel has no flag: its outcome passes through unrecorded by this step.
    if (channel < 0 || channel >= kChannelCount) return outcome;
    bool& committed = committed_[static_cast<std::size_t>(channel)];
    // The engine already committed this end through commitEnd, so the flag is consumed and nothing
    // is written twice.
    if (committed) {
        committed = false;
        return outcome;
    }
    const bool written = commitEnd(channel, code, outcome);
    // commitEnd sets the flag for the next announcement, but this end is being announced now, so
    // the flag is cleared again.
    committed = false;
    return written ? outcome : Outcome::Unrecorded(outcome);
}

void Host::channelEnded(int channel, const Outcome& outcome) {
    operationEnded.notify(channel, commitAnnounced(channel, nullptr, outcome));
}

void Host::codeChipEnded(int channel, const std::string& code, const Outcome& outcome) {
    barcodeChipEnded.notify(channel, code, commitAnnounced(channel, &code, outcome));
}

bool Host::commitEnd(int channel, const std::string* code, const Outcome& outcome) {
    // The engine announces this end next.
    if (channel >= 0 && channel < kChannelCount) committed_[static_cast<std::size_t>(channel)] = true;
    // operationEnding fires only for ends without a code, because barcode ends reach their
    // listeners through barcodeChipEnded.
    if (code == nullptr) operationEnding.notify(channel, outcome);
    if (!recordEnd) return true;
    const bool written = recordEnd(channel, code, outcome);
    // Acts only on a change of state: a failure after a success, or a success after a failure. The
    // log line and the signal therefore come once per change, not once per end.
    if (written != !recordsFailing_) {
        recordsFailing_ = !written;
        recordsProbeMs_ = engine_->clock.nowMs();
        if (!written)
            engine_->LogLine("The production records cannot be written: no new chip starts until they can.");
        else
            engine_->LogLine("The production records are written again.");
        recordsFailingChanged.notify(recordsFailing_);
    }
    return written;
}

bool Host::recordsReady() {
    if (!recordsFailing_) return true;
    const std::int64_t now = engine_->clock.nowMs();
    // Probes at most once every 1000 ms. For example, a failure stamped at 5000 gives false
    // without probing at 5400 and probes at 6000. Without recordsWritable, the records stay
    // failing.
    if (now - recordsProbeMs_ < 1000) return false;
    recordsProbeMs_ = now;
    if (!recordsWritable || !recordsWritable()) return false;
    recordsFailing_ = false;
    engine_->LogLine("The production records are written again.");
    recordsFailingChanged.notify(false);
    return true;
}

void Host::statusReported(int channel, std::uint8_t code) { statusCode.notify(channel, code); }

void Host::unitIdentified(int channel, const std::string& text) {
    if (channel >= 0 && channel < kChannelCount) unitText[static_cast<std::size_t>(channel)] = text;
    panels.setInfoPanel(text);
}

void Host::imageChanged(ImageArea area, std::uint32_t start, std::uint32_t end) {
    switch (area) {
        case ImageArea::MainFlash:
            // EFM8 chips show their main image through their own view, but both kinds report their
            // checksums.
            if (engine_->chip.isEfm8) ShowEfm8Image(*this, start, end);
            else ShowMainImage(*this, start, end);
            ReportMainChecksums(*this, start, end);
            break;
        case ImageArea::UserData: ShowInfoImage(*this); break;
        case ImageArea::Bsl: ShowBslArea(*this); break;
    }
    imageShown.notify(area, start, end);
}

void Host::serialAdvanced(std::uint32_t next) {
    ShowSerialNumber(*this, next);
    serialNumberAdvanced.notify(next);
}

void Host::totalsChanged(std::int32_t okTotal) { panels.setStatusPanel(3, "Counter:  " + std::to_string(okTotal)); }

// --- what the engine asks of the application ------------------------------------

void Host::composeHeader() {
    // Pending edits are committed first, so ReadJob sees what the controls show.
    options.commitPending();
    ComposeHeaderOptions(engine_->chip, engine_->images, ReadJob(options), engine_->state.secureOptionFlags, engine_->settings);
}

bool Host::collectSettings() {
    // A gate that refuses stops the collection before any control is read.
    if (productionGate && !productionGate()) return false;
    return CollectControlSettings(*this);
}

// The file is written whole or not at all: a failed write leaves an older
// log of that name as it was.
bool Host::writeLog(const std::string& path) {
    std::string text;
    for (const auto& line : log.lines()) {
        // Every line ends with '\n', including the last one.
        text += line;
        text += '\n';
    }
    std::string error;
    return WriteFileAtomically(path, text, error);
}

bool Host::chooseReadAddress() { return readAddressDialog ? readAddressDialog() : true; }

int Host::openProject(const std::string& path) { return LoadProject(*this, path); }

void Host::closeMainWindow() { closeRequested.notify(); }

bool Host::reserveSerials(std::uint32_t& value, int count, std::uint32_t gain) {
    // Without a shared store, the command succeeds and leaves value as it was.
    return serialReservation ? serialReservation(value, count, gain) : true;
}

}  // namespace velcor
