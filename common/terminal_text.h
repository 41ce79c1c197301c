// Text from files and from the network made safe to print on a terminal:
// control characters (C0, DEL, the C1 range) and bytes that are not UTF-8
// are written as \xNN, so that a name read from a project
// or sent by a station cannot move the cursor, retitle the window or hide
// what is printed. Printable text, Chinese included, stays as it is.
#pragma once
#include <string>
#include <string_view>

namespace velcor {

std::string TerminalSafe(std::string_view text);
// True when TerminalSafe would change nothing.
bool IsTerminalSafe(std::string_view text);

}  // namespace velcor
