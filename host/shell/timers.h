// The window's two timers: the 10 ms channel timer (timed progress, time-outs,
// close-when-done, counter panel) and the 100 ms start timer (wait until
// every listed port has identified, then the unattended download).
#pragma once
#include <functional>
#include <string>

namespace velcor {

class Host;

struct TimerState {
    bool timer2Running = true;
    // Opens a project by path; 0 on success. Until project files are read,
    // every existing file is refused (non-zero).
    std::function<int(const std::string& path)> openProject;
    // Closes the main window (its close runs the shutdown).
    std::function<void()> closeMainWindow;
};

inline constexpr const char* kResultFileName = "ResDW.Txt";

void Timer1Timer(Host& host);
void Timer2Timer(Host& host);
// Writes "Download Failed." or "Download Success." to ResDW.Txt; an error box
// when the file cannot be written.
void WriteResultFile(Host& host);

}  // namespace velcor
