// Wires every subsystem into a freshly built host: option controls, the
// catalogue and images, the reply dispatch, the reports and serial numbers.
// The window, the CLI and the tests call it right after constructing a Host.
#pragma once

namespace velcor {

class Host;

void InstallSubsystems(Host& host);

}  // namespace velcor
