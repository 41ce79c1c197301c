/*
 * Copies the settings header's fields from fixed byte offsets into SettingsHeader, reading 16-bit
 * fields low byte first through Le16; when byte 3 is not the header mark it returns false before
 * touching h.
 */
#include "protocol.h"

namespace velcor::sim {

// No length is checked, so the caller must supply at least 60 readable bytes, since the last field
// comes from offsets 58 and 59.
bool ParseSettingsHeader(const std::uint8_t* p, SettingsHeader& h) {
    if (p[3] != kHeaderMark) return false;
    h.barcodeMode = p[0];
    h.dataFlags = p[1];
    h.postProgFlags = p[2];
    h.chipCode = p[4];
    h.chipFlags = p[5];
    h.autoDetect = p[7];
    h.dataFlashSize = Le16(p + 8);
    h.powerOnDelay = p[14];
    h.efm8Mark = p[15];
    h.programSizeKb = Le16(p + 20);
    h.bslSize = Le16(p + 22);
    h.bslCrc = Le16(p + 24);
    h.pageSize = Le16(p + 26);
    h.pageCount = Le16(p + 28);
    h.lockOptions = p[32];
    h.interfaceOptions = p[33];
    h.efm8LockByte = p[34];
    h.efm8LockByte2 = p[35];
    h.modeBits = p[36];
    h.seOptionBits = p[37];
    h.flashTypeBits = p[38];
    h.keyFlagBits = p[39];
    h.chipInDelay = static_cast<std::uint16_t>(p[44] + 255 * p[45]);
    h.chipOffDelay = static_cast<std::uint16_t>(p[46] + 255 * p[47]);
    h.mainCrc = Le16(p + 48);
    h.mainSum16 = Le16(p + 50);
    h.lockDataCrc = Le16(p + 52);
    h.lockDataSum = Le16(p + 54);
    h.dataFlashCrc = Le16(p + 56);
    h.dataFlashSum = Le16(p + 58);
    return true;
}

}  // namespace velcor::sim
