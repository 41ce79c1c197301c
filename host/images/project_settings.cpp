/*
 * Turns a project's stored settings image into plain values. DecodeSettingsImage reads fixed image
 * offsets into a RestoredSettings. LockRangeOfBitmap reduces a 128-byte page-lock bitmap to the
 * single first..last range the lock controls can show, or reports that no such range exists.
 */
#include "images/project_settings.h"

#include <algorithm>

#include "common/byte_order.h"
#include "images/project_format.h"

namespace velcor {

std::optional<LockPageRange> LockRangeOfBitmap(const std::uint8_t* bitmap, bool lockMainOn,
                                               std::uint16_t pageRangeLimit) {
    // Scans all 1024 page bits (128 bytes, low bit first); a clear bit marks a locked page, and
    // first..last tracks the one run of locked pages seen so far.
    long long first = -1, last = -1;
    for (long long page = 0; page < 128 * 8; ++page) {
        if ((bitmap[page / 8] >> (page % 8)) & 1u) continue;  // 1: not locked
        // A locked page that does not follow the previous one starts a second run, which no single
        // range can show. Example: byte 0 = 0xF1 locks pages 1, 2, 3 and gives first 1, last 3;
        // byte 0 = 0xF5 locks pages 1 and 3 and fails at page 3.
        if (first < 0) first = page;
        else if (page != last + 1) return std::nullopt;  // a second range
        last = page;
    }
    if (first < 0) {
        if (!lockMainOn) return LockPageRange{0, 0};
        // Lock Main Flash on and nothing locked: the range was upside down.
        if (pageRangeLimit < 2) return std::nullopt;
        // {1, 0} is the upside-down range that locks nothing; a limit of at least 2 is demanded so
        // that its first page, 1, lies below the limit.
        return LockPageRange{1, 0};
    }
    // Locked pages with Lock Main Flash off cannot be shown, nor can a run that reaches the limit:
    // with a limit of 64, a run ending at page 64 fails.
    if (!lockMainOn || last >= pageRangeLimit) return std::nullopt;
    return LockPageRange{first, last};
}

RestoredSettings DecodeSettingsImage(const std::uint8_t* b, std::uint8_t optionsA) {
    RestoredSettings s;
    // Each field comes from the fixed image offset noted beside it in RestoredSettings; the bytes
    // between those offsets are not read.
    s.dataFlags = b[5];
    s.postProgFlags = b[6];
    s.chipCode = b[8];
    s.chipFlags = b[9];
    s.autoDetectFlag = b[11] != 0 ? 1 : 0;
    s.powerOnDelay = b[18];
    s.efm8Mark = b[19];
    s.headerWord16 = Le16(b + 20);
    s.pageCountWord = Le16(b + 22);
    s.programSizeKB = Le16(b + 24);
    s.bslSize = Le16(b + 26);
    s.bslCrc = Le16(b + 28);
    s.pageSize = Le16(b + 30);
    s.pageCount = Le16(b + 32);
    s.reserved30 = b[34];
    s.reserved31 = b[35];
    s.lockOptions = b[36];
    s.interfaceOptions = b[37];
    s.efm8LockByte = b[38];
    s.efm8LockByte2 = b[39];
    s.modeBits = b[40];
    s.seOptionBits = b[41];
    s.flashTypeBits = b[42];
    s.keyFlagBits = b[43];
    s.chipInDelay = Le16(b + 48);
    s.chipOffDelay = Le16(b + 50);
    s.mainCrc = Le16(b + 52);
    s.mainAcc16 = Le16(b + 54);
    s.lockDataCrc = Le16(b + 56);
    s.lockDataSum = Le16(b + 58);
    s.dataFlashCrc = Le16(b + 60);
    s.dataFlashAcc = Le16(b + 62);
    s.snEnable = b[64];
    s.snLength = b[65];
    s.snAddress = Le32(b + 68);
    s.snValue = Le32(b + 72);
    s.lockPageCrc = Le16(b + 80);
    s.lockPageAcc = Le16(b + 82);
    s.countLimitEnable = b[84];
    s.countLimit = Le32(b + 86);
    std::copy(b + 112, b + 240, s.pageLockBitmap.begin());
    std::copy(b + 304, b + 508, s.keyAreaHead.begin());
    // The SE records at 768 and 784 are read only when options byte A bit 4 is set; otherwise
    // seRestored stays false and se keeps its zeros.
    s.seImageLoaded = (optionsA & kProjectSeImage) != 0 ? 1 : 0;
    if (s.seImageLoaded != 0) {
        const std::uint8_t* r1 = b + 768;
        const std::uint8_t* r2 = b + 784;
        s.seRestored = true;
        s.se.upgradeLength = Le32(r1);
        s.se.versionLow = Le16(r1 + 4);
        s.se.versionHigh = Le16(r1 + 6);
        s.se.upgradeBlocks = Le16(r1 + 8);
        s.se.upgradeCrc = Le16(r1 + 10);
        s.se.upgradeAcc = Le16(r1 + 12);
        s.se.appLength = Le32(r2);
        s.se.appBlocks = Le16(r2 + 4);
        s.se.appCrc = Le16(r2 + 6);
        s.se.appAcc = Le16(r2 + 8);
    }
    return s;
}

}  // namespace velcor
