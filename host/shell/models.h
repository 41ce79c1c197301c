// Observable models the front-ends show. The core writes them; the GUI binds
// widgets to them; the CLI prints them; tests read them.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/signal.h"

namespace velcor {

inline constexpr int kChannelCount = 10;

// The message log (the memo `InfoMemo`): every line as the memo holds it.
class LogModel {
public:
    void append(const std::string& line);
    void clear();
    const std::vector<std::string>& lines() const { return lines_; }
    std::size_t size() const { return lines_.size(); }

    Signal<const std::string&> lineAdded;
    Signal<> cleared;

private:
    std::vector<std::string> lines_;
};

enum class GaugeColour : std::uint8_t { Blue, Red };

struct Gauge {
    int progress = 0;
    int maximum = 100;
    GaugeColour colour = GaugeColour::Blue;
    bool visible = false;
    bool enabled = false;
    int top = 512;  // pixel top inside the Chip Setting tab
};

// The ten channel gauges (`Gauge1`..`Gauge9`, `GaugeA`) and the memo height
// they leave.
class GaugeModel {
public:
    GaugeModel();
    const Gauge& at(int channel) const { return gauges_[static_cast<std::size_t>(channel)]; }
    // Edits one gauge and announces the change.
    template <class F>
    void update(int channel, F&& edit) {
        edit(gauges_[static_cast<std::size_t>(channel)]);
        changed.notify(channel);
    }
    int memoHeight() const { return memoHeight_; }
    // Lays the gauges out for `portsFound` listed ports.
    void layOut(int portsFound);

    Signal<int> changed;      // channel
    Signal<> layoutChanged;   // tops, visibility, memo height

private:
    std::array<Gauge, kChannelCount> gauges_{};
    int memoHeight_ = 478;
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

// The port list: items of the combo box `ComboBoxCOM` and its text.
class PortListModel {
public:
    const std::vector<std::string>& items() const { return items_; }
    const std::string& text() const { return text_; }
    bool sorted() const { return sorted_; }
    void clear();
    // Adds an item; keeps the list sorted as text while sorting is on.
    void add(const std::string& item);
    void removeAt(std::size_t index);
    void setText(const std::string& text);
    void setSorted(bool on);

    Signal<> changed;

private:
    std::vector<std::string> items_;
    std::string text_;
    bool sorted_ = true;
};

// Captions the core sets at run time: `InfoPanel` and the four status-bar panels.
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
