// Packets as the host builds them, written independently for the simulator
// tests: the 8-byte header, the 64-byte settings header, the settings block
// and the scrambled set-up packet.
#pragma once
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/crc_sum16.h"
#include "common/unit_constants.h"
#include "sim_test_support.h"

namespace velcor::sim::test {

// The defaults describe a 16 KiB chip: 32 pages × 512 bytes, matching programSizeKb 16. The
// 128-byte bitmap starts all 0xFF; a cleared bit locks a page, as in LockBits where 0xFE locks
// page 0.
struct Job {
    std::uint8_t chipCode = 0x10;  // EFM32G
    std::uint8_t chipFlags = 0x00;
    std::uint8_t barcodeMode = 0;
    std::uint8_t dataFlags = 0;
    std::uint8_t postProgFlags = 0;
    std::uint8_t autoDetect = 15;
    std::uint16_t dataFlashSize = 2048;
    std::uint16_t programSizeKb = 16;
    std::uint16_t bslSize = 0;
    std::uint16_t pageSize = 512;
    std::uint16_t pageCount = 32;  // 16 KiB
    std::uint8_t lockOptions = 0;
    std::uint8_t efm8LockByte = 0xFF;
    std::uint8_t modeBits = 0;
    std::uint8_t seOptionBits = 0;
    std::uint8_t keyFlagBits = 0;
    std::uint16_t chipInDelay = 0;
    std::uint16_t mainCrc = 0, mainSum = 0;
    std::uint8_t bitmap[128];
    Job() { std::memset(bitmap, 0xFF, sizeof bitmap); }
};

// Little-endian, as Get16 reads it back.
inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The sum is kept in 32 bits and cut to 16. For example, 300 bytes of 0xFF add up to 76500 =
// 0x12AD4, which becomes 0x2AD4.
inline std::uint16_t Sum16Of(const std::uint8_t* p, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<std::uint16_t>(s);
}

// The 64-byte settings header written at `at`.
inline void WriteSettingsHeader(Bytes& b, std::size_t at, const Job& j) {
    b[at + 0] = j.barcodeMode;
    b[at + 1] = j.dataFlags;
    b[at + 2] = j.postProgFlags;
    b[at + 3] = 0x15;
    b[at + 4] = j.chipCode;
    b[at + 5] = j.chipFlags;
    b[at + 6] = 0x77;  // random
    b[at + 7] = j.autoDetect;
    Put16(b, at + 8, j.dataFlashSize);
    Put16(b, at + 10, 0x1234);  // random
    b[at + 14] = 5;
    Put16(b, at + 20, j.programSizeKb);
    Put16(b, at + 22, j.bslSize);
    Put16(b, at + 26, j.pageSize);
    Put16(b, at + 28, j.pageCount);
    b[at + 32] = j.lockOptions;
    b[at + 34] = j.efm8LockByte;
    b[at + 35] = 0xFF;
    b[at + 36] = j.modeBits;
    b[at + 37] = j.seOptionBits;
    b[at + 39] = j.keyFlagBits;
    // The delay is split base 255. For example, 600 gives 90 in byte 44 and 2 in byte 45, and 2 ×
    // 255 + 90 = 600.
    b[at + 44] = static_cast<std::uint8_t>(j.chipInDelay % 255);
    b[at + 45] = static_cast<std::uint8_t>(j.chipInDelay / 255);
    Put16(b, at + 48, j.mainCrc);
    Put16(b, at + 50, j.mainSum);
    Put16(b, at + 52, CrcSum16Span(j.bitmap, 128));
    // The stored word makes the bitmap sum plus the word 0 modulo 0x10000. For the default bitmap
    // (128 × 0xFF = 0x7F80) the word is 0x8080.
    Put16(b, at + 54, static_cast<std::uint16_t>(0x10000u - Sum16Of(j.bitmap, 128)));
}

// The payload is left zero-filled, and its length goes at bytes 6–7.
inline Bytes Header(std::uint8_t code, std::uint16_t param, const Job& j, std::uint16_t payload) {
    Bytes b(8u + payload, 0);
    b[0] = code;
    Put16(b, 1, param);
    b[3] = 0x15;
    b[4] = j.chipCode;
    b[5] = j.chipFlags;
    Put16(b, 6, payload);
    return b;
}

// Header plus settings header (and room for data behind it).
inline Bytes CommandPacket(std::uint8_t code, std::uint16_t param, const Job& j, std::uint16_t payload = 0x40) {
    // The buffer is made at least 0x40 long so that the settings header fits; resize then cuts or
    // extends it to the requested payload. For example, 0x30 writes all 64 bytes and then keeps
    // only 48.
    Bytes b = Header(code, param, j, std::max<std::uint16_t>(payload, 0x40));
    WriteSettingsHeader(b, 8, j);
    b.resize(8u + payload);  // a payload shorter than the settings header cuts it
    // Header() stored the enlarged length, so the requested payload length is written again.
    Put16(b, 6, payload);
    return b;
}

// 0x1040 = 64 settings bytes + 4096 data bytes at 72. data4096 must point to 4096 readable bytes.
inline Bytes DataPacket(std::uint8_t code, std::uint16_t param, const Job& j, const std::uint8_t* data4096) {
    Bytes b = CommandPacket(code, param, j, 0x1040);
    std::memcpy(b.data() + 72, data4096, 4096);
    return b;
}

inline Bytes WriteLockPacket(const Job& j, const std::uint8_t* keyArea256 = nullptr) {
    // 0x200 = 512 payload bytes. The bitmap fills 72–199 and the key area fills 264–519, so the
    // key area ends exactly at the packet's last byte.
    Bytes b = CommandPacket(0x93, 0x35, j, 0x200);
    std::memcpy(b.data() + 72, j.bitmap, 128);
    if (keyArea256 != nullptr) std::memcpy(b.data() + 264, keyArea256, 256);
    else std::memset(b.data() + 264, 0xFF, 256);
    return b;
}

inline Bytes ReadAddressPacket(const Job& j, std::uint32_t address, std::uint16_t count) {
    // No settings header is sent: the 8-byte payload holds the address at 8 and the count at 12,
    // and bytes 14–15 stay zero.
    Bytes b = Header(0x93, 0x79, j, 8);
    Put32(b, 8, address);
    Put16(b, 12, count);
    return b;
}

// Everything a download carries.
struct DownloadJob {
    Job job;
    Bytes main;      // main-flash image (programSizeKb KiB)
    Bytes userData = Bytes(2048, 0xFF);
    Bytes lockPage;  // empty: none
    Bytes keyArea = Bytes(256, 0xFF);
    bool snEnable = false;
    std::uint16_t snIncrement = 1;
    std::uint32_t snAddress = 0xFFFFFFFFu;
    std::uint32_t snValue = 0;
    bool countLimit = false;
    std::uint32_t limit = 0xFFFFFFFFu;
    std::string partName = "EFM32G230F128";
    std::uint8_t seRecords[32] = {};
};

inline Bytes SettingsBlock(const DownloadJob& d) {
    Bytes b(512, 0);
    std::memcpy(b.data(), "KTVB", 4);
    Bytes header(8 + 64, 0);
    WriteSettingsHeader(header, 8, d.job);
    // Only the first 60 bytes of the 64-byte settings header are copied.
    std::memcpy(b.data() + 4, header.data() + 8, 60);
    b[64] = d.snEnable ? 15 : 0;
    b[65] = 4;
    Put16(b, 66, d.snIncrement);
    Put32(b, 68, d.snEnable ? d.snAddress : 0xFFFFFFFFu);
    Put32(b, 72, d.snEnable ? d.snValue : 0);
    b[84] = d.countLimit ? 15 : 0;
    Put32(b, 86, d.countLimit ? d.limit : 0xFFFFFFFFu);
    std::memcpy(b.data() + 112, d.job.bitmap, 128);
    std::memcpy(b.data() + 240, d.partName.data(), std::min<std::size_t>(16, d.partName.size()));
    b[256] = '?';
    // Only the first 204 of the 256 key-area bytes fit, at 304–507.
    std::memcpy(b.data() + 304, d.keyArea.data(), 204);
    Put16(b, 508, CrcSum16(b.data(), 0, 507));
    // The CRC is stored first, so the sum over bytes 0–509 also covers the CRC.
    Put16(b, 510, Sum16Of(b.data(), 510));
    return b;
}

inline Bytes SetupPacket(const DownloadJob& d, std::uint8_t keyTweak = 0) {
    const bool lock = !d.lockPage.empty();
    // 0x0C20 = 3104 = two 512-byte settings blocks + 2048 user bytes + 32 record bytes. A lock
    // page adds 2048, giving 0x1420.
    const std::uint16_t payload = lock ? 0x1420 : 0x0C20;
    Bytes b = Header(0x53, 0, d.job, payload);
    const Bytes block = SettingsBlock(d);
    std::memcpy(b.data() + 8, block.data(), 512);
    std::memcpy(b.data() + 520, block.data(), 512);
    std::memcpy(b.data() + 1032, d.userData.data(), 2048);
    std::size_t h = 3080;
    if (lock) {
        std::memcpy(b.data() + 3080, d.lockPage.data(), 2048);
        h = 5128;
    }
    // The record bytes always end the packet: 3080 + 32 = 3112 = 8 + 0x0C20, or 5128 + 32 = 5160
    // with a lock page.
    std::memcpy(b.data() + h, d.seRecords, 32);
    SetupScrambleKeys keys = SetupKeysFor(0);
    // A nonzero keyTweak changes the low key byte, so the scrambled bytes differ from those made
    // with the keys for 0.
    keys.lo = static_cast<std::uint8_t>(keys.lo ^ keyTweak);
    ScrambleSetupBytes(b.data(), 8, static_cast<std::uint32_t>(b.size()), keys);
    return b;
}

inline Bytes RunPacket() { return {0x8A, 'R', 'E', 'S', 'T', 0xA8, 0x02, 0x00, 0x00, 0x00}; }

inline Bytes DynamicCodePacket(const Job& j, std::uint32_t address, const std::string& code) {
    Bytes b(16 + code.size(), 0);
    b[0] = 0xDA;
    b[1] = 'P';
    b[2] = 'I';
    b[3] = 'D';
    b[4] = j.chipCode;
    b[5] = j.chipFlags;
    // The length counts the 8 bytes after the header (address, code size and two zero bytes at
    // 14–15) plus the code.
    Put16(b, 6, static_cast<std::uint16_t>(code.size() + 8));
    Put32(b, 8, address);
    Put16(b, 12, static_cast<std::uint16_t>(code.size()));
    std::memcpy(b.data() + 16, code.data(), code.size());
    return b;
}

}  // namespace velcor::sim::test
