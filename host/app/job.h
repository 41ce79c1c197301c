// The job: every choice the operator makes for a job, one typed field each.
// The option-control table (app/option_controls.cpp) gives each field its
// row: the control showing it, its command-line flag, help text and range,
// its place in the settings block the units receive and in the project file,
// and the check box that enables it. The window's controls, the command line
// and a project restore all set a Job through that table; every command reads
// a fresh Job from the controls and composes the settings from it.
//
// Adding an option is a field here plus its row in the table.
#pragma once
#include <string>

namespace velcor {

class Host;
class OptionsModel;

struct Job {
    long long voltage = 0;  // interface-voltage item: 0 3.3V, 1 5.0V, 2 1.8V
    bool notBlankError = false;
    bool flashLoader = false;
    bool lockMain = false;
    bool lockUser = false;
    bool lockDebug = false;
    bool eraseUserData = false;
    bool lockAap = false;
    bool bootFromBsl = false;
    bool pinResetSoft = false;
    bool secureDebug = false;
    bool pageErase = false;
    bool eraseLock = false;
    bool errorToErase = false;
    long long lockFirst = 0;  // main-flash pages locked with lockMain
    long long lockLast = 0;
    bool autoDetect = false;
    long long chipInDelayMs = 0;
    long long chipOffDelayMs = 0;
    long long powerOnDelayMs = 0;
    bool powerAfter = false;
    bool runAfter = false;
    bool lowSpeed = false;
    bool countLimitOn = false;
    long long countLimit = 0;
    bool barcodeMode = false;
    std::string efm8LockByte;  // "0xNN", as the lock-byte editor shows it
    bool serialNumbers = false;
    bool serialOnline = false;
    bool serialDecimal = false;
    bool serialMsbFirst = false;
    std::string serialValue;  // the serial-number texts, as typed (checked when a command reads them)
    std::string serialGain;
    std::string serialAddress;

    bool operator==(const Job&) const = default;
};

// One field of the Job, by kind (exactly one member is set).
struct JobField {
    bool Job::*flag = nullptr;
    long long Job::*number = nullptr;
    std::string Job::*text = nullptr;
};

// The table's defaults.
Job DefaultJob();
// The job the controls show (the controls of every row with a field).
Job ReadJob(const OptionsModel& options);
// Shows `job` in the controls: the fields that differ from `shown` (the job
// the controls showed before), check boxes first and then the values, each
// in table order; a field the enabling rules moved meanwhile is set again,
// so the job given is the job shown.
void ApplyJob(Host& host, const Job& job, const Job& shown);
// Shows every field of `job` in the controls (a restore).
void ApplyWholeJob(Host& host, const Job& job);

}  // namespace velcor
