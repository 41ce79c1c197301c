// Observable models the front-ends show. The core writes them; the GUI binds
// widgets to them; the CLI prints them; tests read them.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/signal.h"
#include "engine/events.h"
#include "engine/port_list.h"

namespace velcor {

// The message log (the memo `InfoMemo`): every line as the memo holds it.
// Keeps the last kMaxLines lines; the session log file keeps all.
class LogModel {
public:
    static constexpr std::size_t kMaxLines = 20000;

    void append(const std::string& line);
    void clear();
    // How many lines are kept (kMaxLines unless set; at least 1). A front-end
    // that prints every line as it comes keeps only a short tail.
    void setMaxLines(std::size_t lines);
    std::size_t maxLines() const { return maxLines_; }
    const std::deque<std::string>& lines() const { return lines_; }
    std::size_t size() const { return lines_.size(); }

    // The oldest line went to make room (before the new one is added).
    Signal<> firstLineDropped;
    Signal<const std::string&> lineAdded;
    Signal<> cleared;

private:
    std::deque<std::string> lines_;
    std::size_t maxLines_ = kMaxLines;
};

// The ten channel gauges (`Gauge1`..`Gauge9`, `GaugeA`), fed from the
// engine's gauge events. The window places them (ui/main).
class GaugeModel {
public:
    const Gauge& at(int channel) const { return gauges_[static_cast<std::size_t>(channel)]; }
    void set(int channel, const Gauge& gauge);
    // How many gauges show, from the first.
    int visibleCount() const { return visible_; }
    void layOut(int visible);
    // Chips over all sockets since start-up (the gauges' own counts summed).
    std::uint32_t totalOk() const;
    std::uint32_t totalNg() const;

    Signal<int> changed;      // channel
    Signal<> layoutChanged;   // visibility

private:
    std::array<Gauge, kChannelCount> gauges_{};
    int visible_ = 1;
};

// State of one option control, named after the control ("ChkBoxLkMain").
struct ControlState {
    bool checked = false;
    long long value = 0;   // spin edits, radio groups (item index), combo index
    std::string text;      // edits, captions
    bool enabled = true;
    bool visible = true;
};

// The option controls' state, keyed by control name.
class OptionsModel {
public:
    const ControlState& get(const std::string& name) const;
    bool has(const std::string& name) const { return controls_.count(name) != 0; }
    // Creates the control's state if needed, edits it and announces the change.
    template <class F>
    void update(const std::string& name, F&& edit) {
        edit(controls_[name]);
        changed.notify(name);
    }
    void setChecked(const std::string& name, bool v) { update(name, [v](ControlState& s) { s.checked = v; }); }
    void setValue(const std::string& name, long long v) { update(name, [v](ControlState& s) { s.value = v; }); }
    void setText(const std::string& name, const std::string& v) { update(name, [&v](ControlState& s) { s.text = v; }); }
    void setEnabled(const std::string& name, bool v) { update(name, [v](ControlState& s) { s.enabled = v; }); }
    void setVisible(const std::string& name, bool v) { update(name, [v](ControlState& s) { s.visible = v; }); }
    const std::map<std::string, ControlState>& all() const { return controls_; }

    Signal<const std::string&> changed;

private:
    std::map<std::string, ControlState> controls_;
};

// Captions the engine's events set at run time: `InfoPanel` and the four status-bar panels.
class PanelModel {
public:
    const std::string& infoPanel() const { return infoPanel_; }
    void setInfoPanel(const std::string& text);
    const std::string& statusPanel(int i) const { return status_[static_cast<std::size_t>(i)]; }
    void setStatusPanel(int i, const std::string& text);

    Signal<> changed;

private:
    std::string infoPanel_ = "Device = ??????";
    std::array<std::string, 4> status_{};
};

}  // namespace velcor
