// Confirming a part by its name, as the chip selection dialog's OK and the
// device button do: for the command line, the window's launch options and tests.
#pragma once
#include <string>

namespace velcor {

class Host;

// `series` (a display name, may be empty) picks the list when the name stands
// in more than one. False with `error` set when the name is not in the catalogue.
bool ConfirmPartByName(Host& host, const std::string& name, const std::string& series, std::string& error);

}  // namespace velcor
