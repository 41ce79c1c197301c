// Port discovery and unit connection: the port list, search and connect, the
// identify reply, lost ports and Disconnect.
#pragma once
#include <string>
#include <vector>

namespace velcor {

class Engine;

// Name of the optional connection file in the program directory.
inline constexpr const char* kConnectionFileName = "ConfigRtq.ini";
// The name a programmer unit reports; longer names (a version suffix) qualify.
inline constexpr const char* kUnitName = "Velcor200EFM";

// Port names from the text of a connection file, in file order.
std::vector<std::string> ParseConnectionFile(const std::string& text);

// Fills the port list from the connection file, else from the system's USB
// serial adapters (probed), and sets the combo text.
void EnumeratePorts(Engine& h);
// Resets all channels, enumerates, opens up to ten ports, and 50 ms later
// logs each and sends the identify requests.
void SearchAndConnect(Engine& h);
void OnIdentifyReply(Engine& h, int channel);
void OnPortHangup(Engine& h, int channel);
void DisconnectAll(Engine& h);
void RefreshPortList(Engine& h);
void SelectPort(Engine& h, const std::string& selected);

}  // namespace velcor
