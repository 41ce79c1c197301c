// The memory images the host writes into a target, their figures and the
// results of the last object-file reads. One instance for the whole run
// (Engine::images); every buffer is allocated once, at its full size, when the
// host is built, and nothing is allocated per row afterwards.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "images/hex_view.h"

namespace velcor {

// 0x40000 + 1 rows of 16 bytes: the readers' 4 MiB window plus one row.
inline constexpr std::size_t kMainImageSize = 4194320;
// Object-file data lands at main-image offsets 0 to 0x3FFFFF.
inline constexpr std::uint32_t kMainWindow = 0x400000;
inline constexpr std::size_t kInfoImageSize = 0x20000;
inline constexpr std::size_t kSeUpgradeImageSize = 0x20000;
inline constexpr std::size_t kSeAppImageSize = 0x40000;
inline constexpr std::size_t kLockSettingsSize = 256;
inline constexpr std::size_t kKeyAreaSize = 256;

// The information block: user-data page at offset 0, lock-bits page at
// 0x4000 (2048 bytes), boot-loader area at 0x10000.
inline constexpr std::uint32_t kInfoBase = 0x0FE00000;
inline constexpr std::uint32_t kInfoRouteEnd = 0x0FE40000;  // HEX data below this goes to the info image
inline constexpr std::uint32_t kLockPageOffset = 0x4000;
inline constexpr std::uint32_t kLockPageSize = 2048;
inline constexpr std::uint32_t kBslOffset = 0x10000;

// A binary main file is read up to this many bytes.
inline constexpr std::uint32_t kBinaryReadLimit = 3145728;

// The offset dialog (`TFormOfsAddr`): label and initial text in, the text of
// EditOfsAddr out when it closes with OK (nullopt otherwise).
using OffsetDialog = std::function<std::optional<std::string>(const std::string& label, const std::string& text)>;

struct ImageBuffers {
    ImageBuffers();
    ImageBuffers(const ImageBuffers&) = delete;
    ImageBuffers& operator=(const ImageBuffers&) = delete;

    // --- buffers ------------------------------------------------------------
    // The main image reads as erased (0xFF) from the start; its 4 MiB are
    // filled when it is first used, so that a main load, which erases it
    // anyway (ResetMainImage), writes them once, not twice. Like the rest of
    // the engine's records, the images belong to its one thread.
    std::uint8_t* mainImage() {
        if (mainUnfilled_) FillMain();
        return main_.get();
    }
    std::uint8_t* infoImage() { return info_.get(); }
    std::uint8_t* seUpgradeImage() { return seUpgrade_.get(); }
    std::uint8_t* seAppImage() { return seApp_.get(); }
    const std::uint8_t* mainImage() const {
        if (mainUnfilled_) FillMain();
        return main_.get();
    }
    // Every byte of the main image back to 0xFF.
    void ResetMainImage() { FillMain(); }
    const std::uint8_t* infoImage() const { return info_.get(); }
    const std::uint8_t* seUpgradeImage() const { return seUpgrade_.get(); }
    const std::uint8_t* seAppImage() const { return seApp_.get(); }
    std::array<std::uint8_t, kLockSettingsSize> lockSettings{};
    std::array<std::uint8_t, kKeyAreaSize> keyArea{};

    // --- results of the object-file reads --------------------------------------
    std::uint32_t fileStartAddress = 0;
    std::uint32_t fileEndAddress = 0;
    std::uint32_t fileByteSum = 0;
    std::uint32_t userFileByteSum = 0;
    std::string objectFileName;
    std::uint32_t binOffset = 0;
    // The last main load stored no byte inside the chip's flash.
    std::uint8_t noFlashData = 0;

    // --- figures ------------------------------------------------------------
    std::uint16_t mainCrc = 0;
    std::uint32_t mainAcc32 = 0;
    std::uint16_t mainAcc16 = 0;
    std::uint16_t dataFlashCrc = 0;
    std::uint16_t dataFlashAcc = 0;
    std::uint16_t lockPageCrc = 0;
    std::uint16_t lockPageAcc = 0;
    std::uint16_t bslCrc = 0;
    std::uint16_t bslAcc = 0;

    // --- content flags --------------------------------------------------------
    std::uint8_t lockPageHasData = 0;
    std::uint8_t bslHasData = 0;
    // Secure-element image and key files loaded (cleared by a part change and
    // by a confirmed part respectively).
    std::uint8_t seImageLoaded = 0;
    // A project of the original layout restored the SE upgrade image but
    // carries no upgrade application: the job must not run until the SE
    // firmware is loaded again (an erased application would go out).
    std::uint8_t seAppMissing = 0;
    std::uint8_t signKeyLoaded = 0;
    std::uint8_t aesKeyLoaded = 0;
    std::uint8_t commandKeyLoaded = 0;
    std::uint8_t mcuFlagsLoaded = 0;
    // Bytes stored by the last AES-key read that stored any (key area 128 on).
    std::uint8_t aesKeyLength = 0;
    // Secure-element firmware version words (0x0211, 0x0001 after a reset).
    std::array<std::uint16_t, 2> seVersionWords{0x0211, 0x0001};
    // 256-byte blocks held by the two secure-element images (set by their loader).
    std::uint32_t seUpgradeBlocks = 0;
    std::uint32_t seAppBlocks = 0;

    // --- file dialogs -----------------------------------------------------------
    // Installed by the front-end; without it a binary file goes to FlashStart.
    OffsetDialog offsetDialog;
    // OpenDialog1 keeps its last title: the merged load reuses it.
    std::string openTitle = "加载Main Flash Data File";

    // --- the four grids -------------------------------------------------------
    HexView mainView;  // HexViewer, tab "Main Flash"
    HexView userView;  // UsrDataView, tab "User Data"
    HexView bslView;   // BSLDataView, tab "BSL Memory"
    HexView hseView;   // HSEDataView, tab "HSE Data"

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t[], Free>;
    static Buffer Allocate(std::size_t size);
    void FillMain() const;
    Buffer main_;
    mutable bool mainUnfilled_ = true;
    Buffer info_;
    Buffer seUpgrade_;
    Buffer seApp_;
};

// Writes `value` into rows 0 to lastRow of the buffer: (lastRow + 1) * 16 bytes.
void FillRows(std::uint8_t* buffer, std::uint32_t lastRow, std::uint8_t value);

// The 32-bit sum of `count` bytes, eight a step: the bytes of a word are
// added pairwise into four 16-bit lanes, folded into the sum every 128 steps
// (128 * 2 * 255 < 65536); what is left over goes byte by byte.
inline std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
    std::uint32_t sum = 0;
    std::size_t i = 0;
    while (count - i >= 8) {
        std::uint64_t lanes = 0;
        for (int n = 0; n < 128 && count - i >= 8; ++n, i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            lanes += (w & kLow) + ((w >> 8) & kLow);
        }
        sum += static_cast<std::uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                          (lanes >> 48));
    }
    for (; i < count; ++i) sum += bytes[i];
    return sum;
}

// 32-bit additive sum over bytes[first..last]; 0 when first or last is above
// 0xFFFFFF or last is below first (the same range rule as CrcSum16).
std::uint32_t AccSum32(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last);

// The two's complement of the 16-bit sum over bytes[first..last] (same range rule).
std::uint16_t NegatedSum16(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last);

// The start-up fill: main, info, key area and both secure-element images to 0xFF.
void FillAllImages(ImageBuffers& images);

}  // namespace velcor
