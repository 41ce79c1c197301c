// The programmer unit's boot loader, as the firmware-upgrade tool meets it.
//
// It answers identify with the unit's name at offset 27, takes the 14
// program blocks of the firmware region (checking command, length, check
// value, block index, block count and data length, and undoing the block
// scrambling), and answers the verify command with the two check values of
// what it holds:
//   CheckSum 1 = CrcSum16 over the 28,672 bytes of the region,
//   CheckSum 2 = the low 16 bits of the sum of those bytes.
// Faults can be switched on to test the tool's error paths. The unit works on
// fixed buffers; nothing is allocated per packet.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/bootloader_keys.h"
#include "unit.h"

namespace velcor::sim {

struct BootloaderFaults {
    bool silent = false;            // answers nothing at all
    int identifyLimit = -1;         // answers only the first N identify requests (-1: all)
    bool noDevice = false;          // identify reply with n = 0 ("no device")
    int silentBlock = -1;           // block k is never acknowledged
    int badCheckBlock = -1;         // the reply to block k carries a wrong check value
    int failBlock = -1;             // block k is refused with failStatus, flash untouched
    std::uint8_t failStatus = 0x49;
    bool silentVerify = false;      // verify is never answered
    bool wrongSums = false;         // verify reports check values that do not match the flash
    int verifyStatus = -1;          // verify answered with this failure status
};

struct BootloaderConfig {
    std::string name = "Velcor200EFM V3";
    std::uint8_t hardware = 0x36;
    BootloaderFaults faults;
};

struct BootloaderStats {
    std::uint32_t identifyRequests = 0;
    std::uint32_t blocksAccepted = 0;
    std::uint32_t blocksRefused = 0;
    std::uint32_t verifyRequests = 0;
    std::uint32_t frameErrors = 0;
};

// Status bytes the boot loader answers with.
inline constexpr std::uint8_t kBlStatusOk = 0x00;
inline constexpr std::uint8_t kBlStatusBadCheck = 0x23;
inline constexpr std::uint8_t kBlStatusBadLength = 0x25;
inline constexpr std::uint8_t kBlStatusBadCommand = 0x29;
inline constexpr std::uint8_t kBlStatusBadDataLength = 0x2B;
inline constexpr std::uint8_t kBlStatusUnknownCommand = 0x47;

class BootloaderUnit {
public:
    static constexpr std::size_t kFlashBytes = bootloader::kImageBytes;
    static constexpr std::size_t kIdentifyReplyBytes = 27 + 38;
    static constexpr std::size_t kBlockReplyBytes = 11;
    static constexpr std::size_t kVerifyReplyBytes = 30;

    BootloaderUnit(BootloaderConfig config, UnitOutput& output);

    // Bytes from the tool, in any chunking. Frames are cut at 0xC0 and
    // unescaped; bytes between frames (the tool's 0xFF trailers) are skipped.
    // A "frame" of nothing but 0xFF bytes is the gap between two frames whose
    // delimiter was lost, so the 0xC0 after it opens a frame: the boot loader
    // finds its way back into step after a damaged or cut frame.
    void OnBytes(const std::uint8_t* data, std::size_t count);
    // One decoded packet.
    void OnFrame(const std::uint8_t* packet, std::size_t length);

    // The flash region (erased: 0xFF).
    const std::uint8_t* Flash() const { return flash_.data(); }
    void LoadFlash(const std::uint8_t* bytes);
    std::uint16_t CheckSum1() const;
    std::uint16_t CheckSum2() const;
    const BootloaderStats& Stats() const { return stats_; }
    // Counts every change of the flash (for writers of image files).
    std::uint32_t FlashGeneration() const { return generation_; }

private:
    void HandleIdentify();
    void HandleProgramBlock(const std::uint8_t* p, std::size_t n);
    void HandleVerify(const std::uint8_t* p, std::size_t n);
    void SendBlockReply(const std::uint8_t* request, std::size_t n, std::uint8_t status, bool damageCheck);
    void Send(const std::uint8_t* packet, std::size_t n);

    enum class CutState : std::uint8_t { kHunting, kInFrame, kEscape, kDiscard };

    BootloaderConfig config_;
    UnitOutput& output_;
    CutState cut_ = CutState::kHunting;
    bool onlyFill_ = true;  // every byte of the frame so far is 0xFF
    std::size_t received_ = 0;
    std::array<std::uint8_t, 8192> receive_{};
    std::array<std::uint8_t, kFlashBytes> flash_{};
    std::array<std::uint8_t, 8 + bootloader::kBlockBytes> block_{};
    std::array<std::uint8_t, 2 * 512 + 16> frame_{};
    BootloaderStats stats_;
    std::uint32_t generation_ = 0;
};

}  // namespace velcor::sim
