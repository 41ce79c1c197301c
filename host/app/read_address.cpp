/*
 * Supplies and accepts the read-address dialog's values and sets the same two settings directly.
 * Both paths align the start address down to 16 bytes; only the dialog clamps the length.
 */
#include "app/read_address.h"
#include "app/host_internal.h"

#include <algorithm>
#include <cstdio>

#include "engine/serial_number.h"
#include "app/host.h"

namespace velcor {

ReadAddressTexts ReadAddressDialogTexts(const Host& host) {
    ReadAddressTexts t;
    t.caption = "Specify Read Address";
    // A languageFlag of 1 gives the English labels; any other value gives the Chinese ones.
    const bool english = Core(host).state.languageFlag == 1;
    t.label1 = english ? "Start Address to Read:" : "设置需要读取的首地址：  ";
    t.label2 = english ? "Data Length of Read: " : "设置需要读取的数据长度：  ";
    char buf[16];
    // Eight hex digits: 0x8000 shows as "0x00008000".
    std::snprintf(buf, sizeof buf, "0x%08X", Core(host).settings.readAddressStart);
    t.address = buf;
    t.length = static_cast<int>(Core(host).settings.readAddressLength);
    return t;
}

bool ReadAddressDialogOk(Host& host, const std::string& addressText, int length) {
    // The length is stored before the address is parsed, so an unparsable address still changes
    // the length while returning false.
    Core(host).settings.readAddressLength =
        static_cast<std::uint32_t>(std::clamp(length, kReadLengthMin, kReadLengthMax)) & 0xFFFFu;
    const auto value = ParseOperatorInteger(addressText, IntegerWidth::Bits32);
    if (!value) return false;
    // Aligned down to 16 bytes: 0x1234567F becomes 0x12345670.
    Core(host).settings.readAddressStart = static_cast<std::uint32_t>(*value) & ~0xFu;
    return true;
}

void SetReadAddress(Host& host, std::uint32_t address, std::uint32_t length) {
    Core(host).settings.readAddressStart = address & ~0xFu;
    Core(host).settings.readAddressLength = length;
}

}  // namespace velcor
