// Wires the option controls' rules into a freshly built host (the engine's
// parts are wired by its constructor).
// The window, the CLI and the tests call it right after constructing a Host.
#pragma once

namespace velcor {

class Host;

void InstallSubsystems(Host& host);

}  // namespace velcor
