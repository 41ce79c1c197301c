// The engine's commands as the front-ends give them: each takes the Host and
// runs the engine's command of the same name on the engine the Host holds.
// A front-end reads the engine through host.engine() and changes it only
// through these, the Host's own commands and the application's functions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/host.h"
#include "engine/commands.h"
#include "engine/serial_number.h"
#include "engine/station_programming.h"

namespace velcor {

// engine/commands.h
bool RunCommand(Host& host, Command command);
inline bool CommandStarting(const Host& host) { return CommandStarting(host.engine()); }
inline bool JobBusy(const Host& host) { return JobBusy(host.engine()); }

// engine/discovery.h
void EnumeratePorts(Host& host);
void SearchAndConnect(Host& host);
void DisconnectAll(Host& host);
void RefreshPortList(Host& host);
void SelectPort(Host& host, const std::string& selected);

// engine/ticks.h: the 10 ms and 100 ms ticks of the front-end's timers.
void TickChannels(Host& host);
void TickUnattendedStart(Host& host);

// engine/operation.h
void StartOfflineMonitoring(Host& host);
void InterruptAttempts(Host& host);

// engine/station_programming.h
void TakeUpChip(Host& host, int channel);
// The station's and the barcode dialog's programming on the Host's engine.
std::unique_ptr<StationProgramming> MakeStationProgramming(Host& host, StationListener& listener);
std::unique_ptr<BarcodeProgramming> MakeBarcodeProgramming(Host& host, StationListener& listener);

// engine/serial_number.h
ConstantResult WriteSerialConstant(Host& host, const ConstantRequest& request, std::string& message);

// link/packets.h: the fixed run packet to channel `ch`'s unit.
long SendRun(Host& host, int ch);

}  // namespace velcor
