// The read-address dialog's logic (`TSetAddressForm`): captions by edition,
// the texts it shows, and what OK keeps. The Qt form is thin over this.
#pragma once
#include <cstdint>
#include <string>

namespace velcor {

class Host;

struct ReadAddressTexts {
    std::string caption;  // "Specify Read Address"
    std::string label1;
    std::string label2;
    std::string address;  // EditAddr: "0x%0.8x"
    int length = 256;     // SpinEditRD
};

inline constexpr int kReadLengthMin = 16;
inline constexpr int kReadLengthMax = 4096;
inline constexpr int kReadLengthStep = 16;

// What the dialog shows when it opens.
ReadAddressTexts ReadAddressDialogTexts(const Host& host);
// OK: the read address becomes the value of `addressText` (decimal, or
// hexadecimal after "0x" or "$", leading blanks allowed) with its low 4 bits
// cleared, the read length the spin value. A text that is not a number keeps
// the previous address (false is returned).
bool ReadAddressDialogOk(Host& host, const std::string& addressText, int length);
// The address (its low 4 bits cleared) and length the next read takes.
void SetReadAddress(Host& host, std::uint32_t address, std::uint32_t length);

}  // namespace velcor
