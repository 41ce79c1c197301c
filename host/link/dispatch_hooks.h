// What the reply handling needs from other subsystems, and its own
// job-wide bookkeeping. Both live in the Host (one instance for the run);
// the install functions of the subsystems that own the callees fill the
// hooks. An empty hook is skipped (see each one).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "shell/models.h"

namespace velcor {

struct ReplyHooks {
    // The serial-number engine: advance the on-line serial number after a chip.
    std::function<void()> advanceSerialNumber;

    // Reports that only show what the chip returned. Each turns the reply in
    // the channel's packet area into log lines and ends the operation. When a
    // report is not installed the operation simply ends as successful.
    std::function<void(int channel)> reportLockBits;      // 0x15, not EFM8
    std::function<void(int channel)> reportSecurityPage;  // 0x15, EFM8
    std::function<void(int channel)> reportChipInfo;      // 0x16
    std::function<void(int channel)> reportChipChecksum;  // 0x1A
    std::function<void(int channel)> reportKeysAndStatus; // 0x29
    std::function<void(int channel)> reportAddressData;   // 0x2F

    // Redisplay after a read-back into the images: the main-flash view and
    // its checksums over [start, end], the user-data view, the BSL view.
    std::function<void(std::uint32_t start, std::uint32_t end)> showMainImage;
    std::function<void()> showInfoImage;
    std::function<void()> showBslArea;
};

struct DispatchState {
    // Completion reports since the last periodic log file.
    std::uint32_t reportCounter = 0;
    // Decoded length of the frame each channel's handlers are looking at.
    std::array<std::size_t, kChannelCount> replyLength{};
};

}  // namespace velcor
