/*
 * Wires a new host's option-control rules through InstallOptionControls.
 */
#include "app/setup.h"

#include "app/host.h"
#include "app/option_controls.h"

namespace velcor {

void InstallSubsystems(Host& host) { InstallOptionControls(host); }

}  // namespace velcor
