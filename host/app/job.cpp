/*
 * Moves a Job between the option-control table and the OptionsModel. Each table row's JobField
 * points to one Job member of one kind. DefaultJob fills a Job from the table defaults, ReadJob
 * fills one from the control states, and Apply writes a Job into the controls. Apply rereads the
 * controls before each pass and sets only fields that are given and still differ from what the
 * controls show, with check boxes before values.
 */
#include "app/job.h"

#include "app/host.h"
#include "app/option_controls.h"
#include "engine/serial_number.h"

namespace velcor {

namespace {

// Rows without a Job field are skipped by ReadJob and Apply.
bool Rowed(const OptionControl& c) {
    return c.field.flag != nullptr || c.field.number != nullptr || c.field.text != nullptr;
}

// Compares only the field the row names; a row without a field counts as equal.
bool SameField(const OptionControl& c, const Job& a, const Job& b) {
    if (c.field.flag != nullptr) return a.*c.field.flag == b.*c.field.flag;
    if (c.field.number != nullptr) return a.*c.field.number == b.*c.field.number;
    if (c.field.text != nullptr) return a.*c.field.text == b.*c.field.text;
    return true;
}

void Show(Host& host, const OptionControl& c, const Job& job) {
    OptionsModel& o = host.options;
    if (c.field.flag != nullptr) {
        o.setChecked(c.name, job.*c.field.flag);
    } else if (c.field.number != nullptr) {
        o.setValue(c.name, job.*c.field.number);
    } else if (c.field.text != nullptr) {
        const std::string& text = job.*c.field.text;
        // The lock byte is shown by its eight bit cells.
        if (c.check == TextCheck::Byte) {
            // Byte text that parses to a value from 0 to 0xFF goes to the lock panels instead of
            // the text control; any other text is shown as typed.
            if (const auto v = ParseOperatorInteger(text, IntegerWidth::Bits32); v && *v <= 0xFF) {
                SetLockPanelsFromByte(host, static_cast<std::uint8_t>(*v));
                return;
            }
        }
        o.setText(c.name, text);
    }
}

// Check boxes first (their rules may move values), then the values, each
// in table order, where the controls show something else; then the fields
// the rules moved away from the job (of those given, or of all).
void Apply(Host& host, const Job& job, const Job* shown) {
    // With no earlier job every rowed field is given; otherwise only fields that differ from the
    // job shown before count.
    auto given = [&](const OptionControl& c) { return Rowed(c) && (shown == nullptr || !SameField(c, job, *shown)); };
    // The second round sets again fields that enabling rules moved while the first round showed
    // its changes. Rereading the controls at each pass avoids setting fields that already match,
    // so no extra change notices go out.
    for (int round = 0; round < 2; ++round) {
        for (int pass = 0; pass < 2; ++pass) {
            const Job now = ReadJob(host.options);
            for (const OptionControl& c : OptionControls())
                if (given(c) && (c.kind == ControlKind::CheckBox) == (pass == 0) && !SameField(c, job, now))
                    Show(host, c, job);
        }
    }
}

}  // namespace

Job DefaultJob() {
    Job job;
    for (const OptionControl& c : OptionControls()) {
        if (c.field.flag != nullptr) job.*c.field.flag = c.defaultValue != 0;
        if (c.field.number != nullptr) job.*c.field.number = c.defaultValue;
        if (c.field.text != nullptr) job.*c.field.text = c.defaultText;
    }
    return job;
}

Job ReadJob(const OptionsModel& options) {
    Job job;
    for (const OptionControl& c : OptionControls()) {
        if (!Rowed(c)) continue;
        const ControlState& s = options.get(c.name);
        if (c.field.flag != nullptr) job.*c.field.flag = s.checked;
        if (c.field.number != nullptr) job.*c.field.number = s.value;
        if (c.field.text != nullptr) job.*c.field.text = s.text;
    }
    return job;
}

void ApplyJob(Host& host, const Job& job, const Job& shown) { Apply(host, job, &shown); }

void ApplyWholeJob(Host& host, const Job& job) { Apply(host, job, nullptr); }

}  // namespace velcor
