/*
 * Turns the reports a unit sends on a channel into gauge changes, log lines and counters, and
 * marks where an operation starts and ends. StartOperation arms the channel's time-out, busy flag
 * and block counters before telling listeners; EndOperation clears busy and the pending operation
 * before telling them. OnProgressReport checks an 8-byte report and acts on its phase byte; the
 * completion phases count OK or NG per channel and in the host totals, and each count goes through
 * LogTotals, which dumps the whole log to a file every kReportsPerLogFile reports. OnReadoutReport
 * checks a length-prefixed packet and logs a serial-number text or a UID.
 */
#include "link/operation.h"

#include <cstdio>
#include <fstream>

#include "link/dispatch.h"
#include "shell/host.h"

namespace velcor {

namespace {

// Little-endian: bytes 0x34 0x12 give 0x1234.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Percentage against a maximum of 100; the gauge colour is left as it was.
void SetPercent(Host& h, int ch, int percent) {
    h.gauges.update(ch, [percent](Gauge& g) {
        g.progress = percent;
        g.maximum = 100;
    });
}

// Like SetPercent, but also turns the gauge blue, replacing any red left by an earlier failure.
void SetPercentBlue(Host& h, int ch, int percent) {
    h.gauges.update(ch, [percent](Gauge& g) {
        g.progress = percent;
        g.maximum = 100;
        g.colour = GaugeColour::Blue;
    });
}

// Absolute position for block-counting phases; the maximum comes from the report rather than 100.
void SetPosition(Host& h, int ch, int progress, int maximum) {
    h.gauges.update(ch, [progress, maximum](Gauge& g) {
        g.progress = progress;
        g.maximum = maximum;
    });
}

// Argument byte of a 0xE3 report; only 0, 3, 5 and 7 name a step, any other value logs the
// fallback text.
const char* KeyProgrammingStep(std::uint8_t a) {
    switch (a) {
        case 0: return "Start to Prog Public Key.......";
        case 3: return "Start to Prog Command Key.......";
        case 5: return "Start to Prog AES Decrypt Key.......";
        case 7: return "Start to Prog MCU Flags.......";
        default: return "Unknow operation......";
    }
}

// Same scheme for 0xE5 reports: arguments 0, 3, 5 and 7 only.
const char* KeyCheckingStep(std::uint8_t a) {
    switch (a) {
        case 0: return "Start to Read Keys for Checking.......";
        case 3: return "Start to Verify Keys and MCU Flags.......";
        case 5: return "Start to Check Chip Status.......";
        case 7: return "Start to Modify Chip Debug Lock/Unlock Statu.......";
        default: return "Unknow operation......";
    }
}

// Argument 6 is the only success value; any other is logged as the error code in hex, so 0x15
// gives "Error Code=0x15". Per-channel and host totals are counted together.
void OnCompletion(Host& h, int ch, std::uint8_t a) {
    ChannelLink& c = h.link.channel(ch);
    char text[96];
    const bool ok = a == 6;
    if (ok) {
        std::snprintf(text, sizeof text, "Progrmming Completed : Successed !");
        ++c.okCount;
        ++h.state.totalOkCount;
    } else {
        std::snprintf(text, sizeof text, "Progrmming Completed : Failed! Error Code=0x%02X.", a);
        ++c.ngCount;
        ++h.state.totalNgCount;
    }
    h.gauges.update(ch, [ok](Gauge& g) { g.colour = ok ? GaugeColour::Blue : GaugeColour::Red; });
    h.LogChannelLine(text, ch);
    std::snprintf(text, sizeof text, "OK=%u, NG=%u.", static_cast<unsigned>(c.okCount), static_cast<unsigned>(c.ngCount));
    h.LogChannelLine(text, ch);
    LogTotals(h);
    c.barcodeState = 3;
    // Fills the gauge to whatever maximum it has, so a completion shows full even if progress
    // reports stopped short of it.
    h.gauges.update(ch, [](Gauge& g) { g.progress = g.maximum; });
}

// One known event: the argument byte p[2], the tag bytes p[3..6], and the chip event state stored
// when both match.
struct UnitEvent {
    std::uint8_t a;
    std::uint8_t tag[4];
    std::uint8_t state;
    const char* text;
};

// Socket and self-check events, by argument and the four tag bytes.
constexpr UnitEvent kUnitEvents[] = {
    {0, {'P', 'C', 'N', 'I'}, 3, "Chip is connected!"},
    {0, {'P', 'C', 'S', 'R'}, 2, "Chip is disconnected!"},
    {0, {'E', 'K', 'P', 'Y'}, 4, "Key Press is detected!"},
    {0, {'L', 'O', 'C', 'K'}, 6, "Socket is Locked!"},
    {1, {'W', 'P', 'K', 'O'}, 1, "Power On Self-Checking Is OK!"},
    {1, {'W', 'P', 'G', 'N'}, 0, "Power On Self-Checking Is NG or No data!"},
};

void OnUnitEvent(Host& h, int ch, const std::uint8_t* p) {
    const std::uint8_t a = p[2];
    // Only arguments 0 and 1 have table rows; larger ones are logged as unknown and leave the
    // state untouched.
    if (a >= 2) {
        h.LogChannelLine("Unknow Status......", ch);
        return;
    }
    // First row whose argument and all four tag bytes match wins; its state goes to the channel
    // link and to the host's per-channel copy.
    for (const UnitEvent& e : kUnitEvents) {
        if (e.a != a || p[3] != e.tag[0] || p[4] != e.tag[1] || p[5] != e.tag[2] || p[6] != e.tag[3]) continue;
        h.link.channel(ch).chipEventState = e.state;
        h.state.chipEventState[static_cast<std::size_t>(ch)] = e.state;
        // State 2 (chip removed) empties the gauge for the next chip.
        if (e.state == 2) h.gauges.update(ch, [](Gauge& g) { g.progress = 0; });
        h.LogChannelLine(e.text, ch);
        return;
    }
    // A known argument with unknown tag bytes: the state stays, the line is empty.
    h.LogChannelLine("", ch);
}

}  // namespace

// Download flag and block index restart at 0, the time-out is re-armed, and the block total is the
// part's program size in KB; the gauge starts at 2 of gaugeMaximum in blue. Listeners are told
// last, so they see the prepared state.
void StartOperation(Host& host, int channel, int gaugeMaximum) {
    ChannelLink& c = host.link.channel(channel);
    c.downloadStarted = 0;
    c.blockIndex = 0;
    c.timeoutCounter = kOperationTimeoutTicks;
    c.busy = 1;
    c.blockTotal = host.chip.programSizeKB;
    host.gauges.update(channel, [gaugeMaximum](Gauge& g) {
        g.progress = 2;
        g.maximum = gaugeMaximum;
        g.colour = GaugeColour::Blue;
    });
    host.operationStarted.notify(channel);
}

// The pending operation is reset to idle before listeners are told, so one a listener starts from
// the notification is not cleared afterwards.
void EndOperation(Host& host, int channel, bool failed) {
    ChannelLink& c = host.link.channel(channel);
    c.busy = 0;
    c.timedProgress = 0;
    host.gauges.update(channel, [failed](Gauge& g) {
        g.colour = failed ? GaugeColour::Red : GaugeColour::Blue;
        g.progress = g.maximum;
    });
    c.pendingOp = kOpIdle;
    host.operationEnded.notify(channel, failed);
}

void OnProgressReport(Host& host, int channel, std::size_t length) {
    // Needs 8 bytes whose sum is 0 modulo 256, else the report is dropped without a log line.
    // Layout: phase at 1, argument at 2, position at 3-4, total at 5-6.
    if (length < 8) return;
    ChannelLink& c = host.link.channel(channel);
    const std::uint8_t* p = c.packet.data();
    std::uint8_t sum = 0;
    for (int i = 0; i < 8; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
    if (sum != 0) return;

    const std::uint8_t phase = p[1];
    const std::uint8_t a = p[2];
    const std::uint16_t pos = Le16(p + 3);
    const std::uint16_t total = Le16(p + 5);
    // Offset by the 2 the gauge starts at: position 10 of total 64 shows 12 of 64.
    const int progress = pos + 2;
    char text[96];
    switch (phase) {
        case 0x10:
            if (c.pendingOp == kOpDynamicCode) c.busy = 0;  // dynamic code: the unit goes on by itself
            SetPercentBlue(host, channel, 5);
            host.LogChannelLine("Initial Programming Interface ....", channel);
            break;
        case 0x20:
            SetPercent(host, channel, 50);
            host.LogChannelLine("Chip Blank Checking....", channel);
            break;
        case 0x30:
            SetPercent(host, channel, 50);
            host.LogChannelLine("Do Chip Erasing....", channel);
            break;
        case 0x40:
            host.gauges.update(channel, [progress, total](Gauge& g) {
                g.progress = progress;
                g.maximum = total;
                g.colour = GaugeColour::Blue;
            });
            // Only the first block (position 0) logs, giving one line per phase rather than one
            // per block.
            if (pos == 0) host.LogChannelLine("Do Main Flash Programming....", channel);
            break;
        case 0x50:
            SetPosition(host, channel, progress, total);
            host.LogChannelLine("Do EEP Data Programming....", channel);
            break;
        case 0x52:
            SetPosition(host, channel, progress, total);
            host.LogChannelLine("Do BSL Data Programming....", channel);
            break;
        case 0x59:
            std::snprintf(text, sizeof text, "Current EEP Data CRC/ACC Sum : 0x%04X/0x%04X.", pos,
                          static_cast<std::uint16_t>(-total));
            host.LogChannelLine(text, channel);
            break;
        case 0x70:
            SetPercentBlue(host, channel, 50);
            host.LogChannelLine("Do Main Flash Verification....", channel);
            break;
        case 0x80:
            SetPercent(host, channel, 50);
            host.LogChannelLine("Do EEP Data Verification....", channel);
            break;
        case 0x90:
            SetPercent(host, channel, 30);
            if (pos == 0) host.LogChannelLine("Program and Verify SE Firmware Image....", channel);
            break;
        case 0x93:
            SetPercent(host, channel, 60);
            if (pos == 0) host.LogChannelLine("Program and Verify SE Upgrade APP....", channel);
            break;
        case 0x95:
            SetPercent(host, channel, 80);
            host.LogChannelLine("Start SE Firmware Upgrade....", channel);
            break;
        case 0xA0:
            SetPercent(host, channel, 50);
            host.LogChannelLine("Do Chip Lock Data Programming....", channel);
            break;
        case 0xE3:
            host.LogChannelLine(KeyProgrammingStep(a), channel);
            break;
        case 0xE5:
            host.LogChannelLine(KeyCheckingStep(a), channel);
            break;
        case 0xE7:
            host.LogChannelLine("Start to Check Current XSE Version......", channel);
            SetPercent(host, channel, 60);
            break;
        case 0xE9:
            // Total is the high word and position the low: total 0x0001 with position 0x0203 logs
            // 0x0001.0203.
            std::snprintf(text, sizeof text, "Read Chip SEx Version is : 0x%04X.%04X.", total, pos);
            host.LogChannelLine(text, channel);
            break;
        case 0xEA:
            host.LogChannelLine("Start to Upgrade XSE Firmware......", channel);
            SetPercent(host, channel, 90);
            break;
        case 0xF0:
        // Both completion phases share one handler; the argument decides success.
        case 0xF1:
            OnCompletion(host, channel, a);
            break;
        case 0xFA:
            OnUnitEvent(host, channel, p);
            break;
        // Unknown phases are ignored silently.
        default:
            break;
    }
}

void OnReadoutReport(Host& host, int channel, std::size_t length) {
    const std::uint8_t* p = host.link.channel(channel).packet.data();
    // Type, length, data and the check byte must all have arrived.
    const std::size_t n = length >= 3 ? p[2] : 0;
    // Byte 1 is the type, byte 2 the data length n, data from byte 3, check byte at 3+n; with n =
    // 4 the packet needs 8 bytes. Fewer than 3 bytes gives n = 0, which still fails the 4-byte
    // minimum. Byte 0 stays out of the sum.
    bool good = length >= 4 + n;
    if (good) {
        std::uint8_t sum = 0;
        for (std::size_t i = 1; i <= 3 + n; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
        good = sum == 0;
    }
    if (!good) {
        host.LogChannelLine("Received Packet Data Error!", channel);
        return;
    }
    // Type 0x48 is shown as n bytes of text, 0xA5 as space-separated hex; any other type that
    // passes the check logs nothing.
    if (p[1] == 0x48) {
        std::string text = "Read Out Current Programmed SN Code Is : ";
        text.append(reinterpret_cast<const char*>(p + 3), n);
        host.LogChannelLine(text, channel);
    } else if (p[1] == 0xA5) {
        std::string text = "Read Out Chip UID :";
        char b[8];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(b, sizeof b, " %02X", p[3 + i]);
            text += b;
        }
        host.LogChannelLine(text, channel);
    }
}

// Builds the dump file's name from the host's date and time texts, turning their '-', '/' and ':'
// into '_' so no separator can split the path.
std::string PeriodicLogName(const std::string& date, const std::string& time) {
    std::string name = "RuvOZi_" + date + "_" + time + ".log";
    // Only the date and time carry separators; the fixed prefix is kept as is.
    for (std::size_t i = 6; i < name.size(); ++i)
        if (name[i] == '-' || name[i] == '/' || name[i] == ':') name[i] = '_';
    return name;
}

// Every call writes the totals line and counts one report; on the kReportsPerLogFile-th call the
// counter restarts and the whole log is written to a new file in the data directory, or in the
// application directory when none is set.
void LogTotals(Host& host) {
    ++host.dispatch.reportCounter;
    char text[128];
    std::snprintf(text, sizeof text, ">---------- Total OK Number is : %d, NG is %d ----------",
                  static_cast<int>(host.state.totalOkCount), static_cast<int>(host.state.totalNgCount));
    host.MemoLine(text);
    if (host.dispatch.reportCounter < kReportsPerLogFile) return;
    host.dispatch.reportCounter = 0;
    const std::string dir = host.dataDir.empty() ? host.state.appDir : host.dataDir;
    // The directory is joined without a separator, so it must already end with one.
    const std::string path = dir + PeriodicLogName(host.dateText(), host.timeText());
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        if (f) {
            for (const auto& line : host.log.lines()) f << line << '\n';
            f.flush();
        }
        // Covers both an open that failed and a write or flush that failed, since either leaves
        // the stream in a failed state.
        if (!f) host.op.error("Cannot create file \"" + path + "\".");
    }
    host.MemoLine("");
}

}  // namespace velcor
