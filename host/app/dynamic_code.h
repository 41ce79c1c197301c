// The dynamic-code write of dialog TFormPSNxPrg (BitBtnStrClick): the typed
// code goes into the host's own image at the address, then the automatic
// sequence runs on C1.
#pragma once
#include <cstdint>
#include <string>

namespace velcor {

class Host;

enum class DynamicCodeWrite : std::uint8_t {
    Started,     // written into the image; the automatic sequence runs on C1
    BadAddress,  // the address is not an integer (the invalid-integer error)
    EmptyCode,   // "Please Input Valid Data Code!"
    OutOfChip,   // "Address if Out of Chip, Please Check!"
};

inline constexpr std::uint32_t kInfoImageBase = 0x0FE00000;
inline constexpr const char* kEmptyCodeMessage = "Please Input Valid Data Code!";
inline constexpr const char* kOutOfChipMessage = "Address if Out of Chip, Please Check!";

// Main flash when FlashStart <= A < FlashEnd, else the information image from
// 0x0FE00000 on; a code that would run past the end of its image is refused
// as out of chip, and nothing is written.
DynamicCodeWrite WriteDynamicCode(Host& host, const std::string& addressText, const std::string& code);

}  // namespace velcor
