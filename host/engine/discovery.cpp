#include "engine/discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/input_file.h"
#include "engine/engine.h"

namespace velcor {

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The connection file in the program directory, whatever the case of its name
// (a file copied from Windows may be "configrtq.ini"); "" when none.
std::string FindConnectionFile(const std::string& dir) {
    const std::string exact = dir + kConnectionFileName;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (Upper(name) == Upper(kConnectionFileName)) return dir + name;
    }
    return {};
}

void ResetChannelForSearch(Engine& h, int ch) {
    ChannelLink& c = h.link.channel(ch);
    c.connected = 0;
    c.busy = 0;
    h.link.resetReceive(ch);
    h.gaugeState.update(ch, [](Gauge& g) {
        g.enabled = false;
        g.progress = 0;
        g.colour = GaugeColour::Blue;
        g.state = GaugeState::Idle;
        g.step = GaugeStep::None;
        g.outcome = Outcome::Success();
    });
    if (c.port != nullptr && c.port->isOpen()) c.port->close();
}

std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

std::vector<std::string> ParseConnectionFile(const std::string& text) {
    std::vector<std::string> names;
    // A file saved by a Windows editor may start with a UTF-8 byte-order mark.
    std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
    std::string raw;
    bool inSection = false;
    while (std::getline(in, raw)) {
        // Blanks around a line and around its "=" are not part of key or value.
        std::string line = Trimmed(raw);
        if (const auto eq = line.find('='); eq != std::string::npos)
            line = Trimmed(line.substr(0, eq)) + "=" + Trimmed(line.substr(eq + 1));
        if (!inSection) {
            inSection = line == "[Connection]";
            continue;
        }
        const std::string up = Upper(line);
        if (up.rfind("DEV", 0) != 0 || up.rfind("TOTDEV", 0) == 0) continue;
        // On Linux a port is a device path: a value that is a path is taken
        // as written, case preserved.
        const auto eq = line.find('=');
        if (eq != std::string::npos && eq + 1 < line.size() && line[eq + 1] == '/') {
            names.push_back(line.substr(eq + 1));
            continue;
        }
        const auto c = up.find('C');
        names.push_back(c == std::string::npos ? std::string() : up.substr(c));
    }
    return names;
}

void EnumeratePorts(Engine& h) {
    if (!h.fixedPorts.empty()) {
        h.portList.clear();
        h.portList.setSorted(false);
        for (const auto& n : h.fixedPorts) h.portList.add(n);
        h.portList.setText(h.fixedPorts.back());
        return;
    }
    const std::string path = h.connectionFile.empty() ? FindConnectionFile(h.state.appDir) : h.connectionFile;
    if (!path.empty()) {
        std::string text;
        std::string why;
        if (!ReadInputFile(path, InputKind::ConnectionFile, text, why)) {
            // A file that is there but cannot be read is not taken as empty.
            std::error_code ec;
            if (std::filesystem::exists(path, ec)) {
                const std::string line = "Cannot read the connection file " + path + ": " + why;
                h.LogLine(line);
                h.op.error(line);
            }
        } else {
            h.portList.clear();
            h.portList.setSorted(false);  // stays off until the program ends
            const auto names = ParseConnectionFile(text);
            for (const auto& n : names) h.portList.add(n);
            h.portList.setText(names.empty() ? std::string("No Device") : names.back());
            return;
        }
    }
    for (const auto& path : h.portSystem.listUnitDevices()) {
        if (h.portSystem.probe(path)) h.portList.add(path);
    }
    const auto& items = h.portList.items();
    h.portList.setText(items.empty() ? std::string("Please Connect Device.......") : items.back());
}

void SearchAndConnect(Engine& h) {
    const unsigned generation = ++h.searchGeneration;
    h.state.unitCount = 0;
    h.portList.clear();
    for (int ch = 0; ch < kChannelCount; ++ch) ResetChannelForSearch(h, ch);
    EnumeratePorts(h);
    const auto& items = h.portList.items();
    h.gaugeState.layOut(static_cast<int>(items.size()));
    const int count = std::min<int>(static_cast<int>(items.size()), kChannelCount);
    for (int ch = 0; ch < count; ++ch) {
        ChannelLink& c = h.link.channel(ch);
        c.connected = 0;
        c.portName = items[static_cast<std::size_t>(ch)];
        if (c.port == nullptr) continue;
        std::string error;
        if (!c.port->open(c.portName, error)) {
            // A port that cannot be opened is reported; the search goes on
            // with the other ports.
            h.op.error(error.empty() ? "Error opening serial port:" + c.portName : error);
        }
    }
    h.clock.after(50, [&h, generation, count] {
        if (generation != h.searchGeneration) return;
        for (int ch = 0; ch < count; ++ch) {
            ChannelLink& c = h.link.channel(ch);
            char line[512];
            std::snprintf(line, sizeof line, "查找设备%d : %s............", ch + 1, c.portName.c_str());
            h.LogLine(line);
            if (c.port != nullptr && c.port->isOpen()) h.link.SendIdentifyRequest(ch);
        }
    });
}

void OnIdentifyReply(Engine& h, int ch) {
    std::size_t n = 0;
    if (h.link.SlipDecodeChannel(ch, n) != kStatusOk) return;
    ChannelLink& c = h.link.channel(ch);
    const std::uint8_t* p = c.packet.data();
    if (p[0] != 0xA3 || p[1] != 0xA5 || p[2] != 0x35 || p[3] == 0) return;
    // The name is n + 1 bytes from offset 27; it ends at the first byte below
    // 0x20 or from 0x80 up, and never runs past what was received.
    std::string name;
    const std::size_t nameEnd = std::min<std::size_t>(27u + p[3] + 1u, n);
    for (std::size_t i = 27; i < nameEnd; ++i) {
        if (p[i] < 0x20 || p[i] >= 0x80) break;
        name.push_back(static_cast<char>(p[i]));
    }
    if (name.compare(0, 12, kUnitName) != 0 || name.size() < 12) return;
    const bool hwV2 = n > 23 && p[23] == 0x36;
    const std::string hwText = hwV2 ? " - H/W V2" : " - H/W V1";
    ++h.state.unitCount;
    c.connected = 1;
    h.gaugeState.update(ch, [](Gauge& g) { g.enabled = true; });
    h.events.unitIdentified(ch, name + hwText);
    h.LogChannelLine("Found Device : " + name + "!" + hwText, ch);
}

void OnPortHangup(Engine& h, int ch) {
    ChannelLink& c = h.link.channel(ch);
    if (c.port != nullptr && c.port->isOpen()) c.port->close();
    c.connected = 0;
    // An operation in progress ends at its time-out, as a lost link.
    if (c.busy != 0) c.linkLost = 1;
    h.gaugeState.update(ch, [](Gauge& g) { g.enabled = false; });
    // The lost channel's own port leaves the list.
    const auto& items = h.portList.items();
    const auto it = std::find(items.begin(), items.end(), c.portName);
    if (it != items.end()) h.portList.removeAt(static_cast<std::size_t>(it - items.begin()));
    if (h.portList.items().empty()) h.portList.setText("请连接设备......");
}

void DisconnectAll(Engine& h) {
    ++h.searchGeneration;
    h.state.unitCount = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) ResetChannelForSearch(h, ch);
    h.portList.clear();
    h.portList.setText(h.state.languageFlag == 1 ? "Please Connecting....." : "请连接设备......");
}

void RefreshPortList(Engine& h) {
    h.portList.clear();
    ChannelLink& c = h.link.channel(0);
    if (c.port != nullptr && c.port->isOpen()) c.port->close();
    c.connected = 0;
    c.busy = 0;
    EnumeratePorts(h);
    c.portName = h.portList.text();
}

void SelectPort(Engine& h, const std::string& selected) { h.link.channel(0).portName = selected; }

}  // namespace velcor
