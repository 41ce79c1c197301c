/*
 * Gives front-ends the engine's commands in Host terms. Each function passes Core(host) to the
 * engine-level function of the same name, or to the StationProgramming and BarcodeProgramming
 * constructors, and returns its result unchanged. Only this layer reaches the engine's mutable
 * side, so a front-end holding a Host never needs the Engine itself. Overload resolution on
 * Engine& picks the engine's version, so these calls do not recurse.
 */
#include "app/host_commands.h"

#include "app/host_internal.h"
#include "engine/discovery.h"
#include "engine/operation.h"
#include "engine/ticks.h"

namespace velcor {

bool RunCommand(Host& host, Command command) { return RunCommand(Core(host), command); }

void EnumeratePorts(Host& host) { EnumeratePorts(Core(host)); }
void SearchAndConnect(Host& host) { SearchAndConnect(Core(host)); }
void DisconnectAll(Host& host) { DisconnectAll(Core(host)); }
void RefreshPortList(Host& host) { RefreshPortList(Core(host)); }
void SelectPort(Host& host, const std::string& selected) { SelectPort(Core(host), selected); }

void TickChannels(Host& host) { TickChannels(Core(host)); }
void TickUnattendedStart(Host& host) { TickUnattendedStart(Core(host)); }

void StartOfflineMonitoring(Host& host) { StartOfflineMonitoring(Core(host)); }
void InterruptAttempts(Host& host) { InterruptAttempts(Core(host)); }

void TakeUpChip(Host& host, int channel) { TakeUpChip(Core(host), channel); }

std::unique_ptr<StationProgramming> MakeStationProgramming(Host& host, StationListener& listener) {
    return std::make_unique<StationProgramming>(Core(host), listener);
}

std::unique_ptr<BarcodeProgramming> MakeBarcodeProgramming(Host& host, StationListener& listener) {
    return std::make_unique<BarcodeProgramming>(Core(host), listener);
}

ConstantResult WriteSerialConstant(Host& host, const ConstantRequest& request, std::string& message) {
    return WriteSerialConstant(Core(host), request, message);
}

long SendRun(Host& host, int ch) { return SendRun(Core(host), ch); }

}  // namespace velcor
