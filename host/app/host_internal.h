// The application's way into the engine a Host holds. Only the application
// (host/app) and the tests that set up engine state on purpose include this:
// the front-ends (ui/, cli/, records/, platform/) read host.engine() and act
// through the Host's commands (scripts/check-layers.sh fails when they
// include it).
#pragma once
#include "app/host.h"

namespace velcor {

// The engine `host` holds, to change.
Engine& Core(Host& host);
const Engine& Core(const Host& host);

}  // namespace velcor
