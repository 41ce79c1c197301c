/*
 * Runs the host's start-up and shutdown and passes port and frame events on to the link and the
 * reply handling. The constructor binds each channel's port and makes the host the link's frame
 * router. FormShow seeds the random generator, resets chip and channel state through the hooks and
 * picks a writable data directory. It then writes the greeting, runs SearchAndConnect and records
 * the command-line arguments. FormClose closes the ports and writes the session log into that same
 * directory; when every counted unit has finished, it writes the result file there too.
 */
#include "shell/host.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <cctype>

#include "link/discovery.h"

namespace velcor {

namespace fs = std::filesystem;

namespace {

// The result always ends in '/', so callers can append names directly: an empty dir becomes "./",
// "/opt/x" becomes "/opt/x/", and "/opt/x/" is kept.
std::string WithSlash(std::string dir) {
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir.push_back('/');
    return dir;
}

// Creates the directory first, ignoring errors, then tries to create a probe file in it. dir must
// already end in '/' because the probe name is appended directly. The probe is removed again, and
// a failed removal still counts as writable.
bool DirectoryWritable(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string probe = dir + ".velcor-write-test";
    std::ofstream f(probe);
    if (!f) return false;
    f.close();
    fs::remove(probe, ec);
    return true;
}

// XDG_DATA_HOME counts only when it is an absolute path. Otherwise HOME's .local/share is used,
// and /tmp when HOME is unset or empty; every result ends in '/'.
std::string UserDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') return WithSlash(x) + "Velcor200EFM/";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return WithSlash(home) + ".local/share/Velcor200EFM/";
    return "/tmp/Velcor200EFM/";
}

}  // namespace

// The platform pointers are dereferenced at once, so clock, op and portSystem must be non-null and
// outlive the host. Port entries may be null; CloseAllPorts and openedPortCount skip them.
Host::Host(Edition edition, const HostPlatform& platform)
    : clock(*platform.clock), op(*platform.op), portSystem(*platform.portSystem), edition_(edition) {
    for (int ch = 0; ch < kChannelCount; ++ch) link.channel(ch).port = platform.ports[static_cast<std::size_t>(ch)];
    // Frames cut by the link come back to this host through onIdentifyFrame and onReplyFrame.
    link.setRouter(this);
    state.languageFlag = edition == Edition::English ? 1 : 0;
}

Host::~Host() = default;

// Fields are zero-padded, so hour 9, minute 5, second 3 gives "09:05:03"; snprintf truncates
// anything longer than the 16-byte buffer.
std::string Host::timeText() const {
    const WallTime t = clock.wallTime();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string Host::dateText() const {
    const WallTime t = clock.wallTime();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    return buf;
}

void Host::LogLine(const std::string& text) { log.append("> " + timeText() + " " + text); }

// The channel is zero-based but shown one-based: channel 0 is logged as "C1: ".
void Host::LogChannelLine(const std::string& text, int channel) {
    log.append("> " + timeText() + " C" + std::to_string(channel + 1) + ": " + text);
}

void Host::MemoLine(const std::string& text) { log.append(text); }

// Mixing monotonic milliseconds with the wall time gives rand() a seed that also changes between
// runs started in the same second.
void Host::FormShow(const std::string& appDir, const std::vector<std::string>& args) {
    // 1. The settings header carries random bytes.
    std::srand(static_cast<unsigned>(clock.nowMs() ^ static_cast<std::int64_t>(std::time(nullptr))));
    // 2.
    state.appDir = WithSlash(appDir);
    // 3. Chip settings and the per-channel operation state (the reset of the
    // chip settings also resets the channel records).
    state.chipSelected = 0;
    state.imageLoaded = 0;
    // When the hook is unset, step 3 only clears the two fields above.
    if (resetChipSettings) resetChipSettings();
    // 4. The edition's captions are the front-end's; the flag is set here.
    state.languageFlag = edition_ == Edition::English ? 1 : 0;
    // 6. The log directory; a read-only program directory falls back to the
    // user's data directory.
    dataDir = state.appDir;
    // Holds the note about the fallback until after the greeting line has been logged.
    bool fellBack = false;
    // The test targets the Log subdirectory, which it also creates when it can; for example,
    // appDir "/opt/app/" probes "/opt/app/Log/.velcor-write-test".
    if (!DirectoryWritable(dataDir + "Log/")) {
        dataDir = UserDataDir();
        fellBack = true;
        std::error_code ec;
        // Creation errors are ignored here; a log that cannot be written later shows up as the
        // error box in FormClose.
        fs::create_directories(dataDir + "Log/", ec);
    }
    // 9.
    state.unitCount = 0;
    state.chipEventState.fill(0);
    state.secureOptionFlags.fill(0);
    // 10.
    if (fillImages) fillImages();
    // 11.
    LogLine("Hello Velcor200EFM User!------ Today is : " + dateText());
    if (fellBack) LogLine("Program directory is not writable; logs go to " + dataDir);
    // 12.
    SearchAndConnect(*this);
    // 13.
    state.closeWhenDone = 0;
    if (args.empty()) {
        state.unattendedMode = 0;
    } else {
        // The done count is zeroed only in unattended mode; FormClose and Timer1Timer compare it
        // with unitCount.
        state.downloadDoneCount = 0;
        state.unattendedMode = 1;
        state.cmdProjectPath = args[0];
        if (args.size() > 1) {
            std::string second = args[1];
            // Upper-cases through unsigned char so that bytes above 127 never reach toupper as
            // negative values; "off" and "Off" both match. Further arguments are ignored.
            for (char& ch : second) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (second == "OFF") state.closeWhenDone = 1;
        }
    }
}

// Skips null and already closed ports, so it can run from the Exit button and again from
// FormClose.
void Host::CloseAllPorts() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        SerialPort* p = link.channel(ch).port;
        if (p != nullptr && p->isOpen()) p->close();
    }
}

void Host::FormClose() {
    CloseAllPorts();
    // Date and time separators become underscores, giving names such as EFM_yyyy_MM_dd_HH_mm_ss.
    std::string name = "EFM_" + dateText() + "_" + timeText();
    for (char& ch : name)
        if (ch == '-' || ch == '/' || ch == ':') ch = '_';
    // dataDir is empty only when FormShow never ran, and then the program directory is used.
    const std::string path = (dataDir.empty() ? state.appDir : dataDir) + "Log/" + name + ".log";
    // Only a log of more than six lines is saved.
    if (log.size() > 6) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        if (f) {
            for (const auto& line : log.lines()) f << line << '\n';
            f.flush();
        }
        // The stream is tested after writing, so a failed open and a failed write or flush raise
        // the same error box.
        if (!f) op.error("Write Log File error!");
    }
    // Needs at least one finished unit and every counted unit finished; with 3 of 4 done, nothing
    // is written.
    if (state.downloadDoneCount != 0 && state.downloadDoneCount == state.unitCount) WriteResultFile(*this);
}

// The link cuts the bytes into frames and calls back into onIdentifyFrame or onReplyFrame.
void Host::onPortData(int channel, const std::uint8_t* data, std::size_t length) {
    link.OnChannelData(channel, data, length);
}

// Hangups on out-of-range channels are dropped before they reach OnPortHangup.
void Host::onPortHangup(int channel) {
    if (channel >= 0 && channel < kChannelCount) OnPortHangup(*this, channel);
}

void Host::onIdentifyFrame(int channel) { OnIdentifyReply(*this, channel); }

// Replies are dropped while no dispatcher is installed.
void Host::onReplyFrame(int channel) {
    if (dispatchReply) dispatchReply(channel);
}

// Counts only bound ports that are open now, so a port closed since the search is not counted.
int Host::openedPortCount() const {
    int n = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const SerialPort* p = link.channel(ch).port;
        if (p != nullptr && p->isOpen()) ++n;
    }
    return n;
}

}  // namespace velcor
