/*
 * Builds the hex views and the checksum figures over the main and information images of the Host's
 * engine, and works out the actual data range and the EFM8 lock byte from them. Each Show function
 * clears a HexView, appends runs of 16-byte rows with a label base and a width argument, then
 * publishes it. The figure functions store a CRC and byte sums in ImageBuffers and write log
 * lines. ShowEfm8Image runs ExtractEfm8LockByte first, so the lock byte is out of the image before
 * it is shown. TrimToActualData rewrites flashEnd and programSizeKB, which the later views and
 * checksums take as their range.
 */
#include "app/image_views.h"
#include "app/host_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/crc_sum16.h"
#include "app/host.h"
#include "app/option_controls.h"

namespace velcor {

namespace {

// Formats one unsigned long long, so every format here uses %llX or %llu; snprintf truncates
// anything past the 128-byte buffer.
std::string Format(const char* format, unsigned long long value) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Stops at the first byte other than erased 0xFF; a count of zero gives false.
bool AnyNotErased(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0xFF) return true;
    return false;
}

// Rows of 16 bytes that fit in the main image from byte offset `first` on.
std::uint32_t MainRowsFrom(std::uint64_t first) {
    // Only whole rows count: with first = kMainImageSize - 40 the result is 40 / 16 = 2, and the
    // trailing 8 bytes are not shown.
    return first >= kMainImageSize ? 0 : static_cast<std::uint32_t>((kMainImageSize - first) / 16);
}

// Main-image byte accesses of the EFM8 lock handling stay inside the buffer.
void SetMainByte(Host& host, std::uint64_t index, std::uint8_t value) {
    // Writes past the image are dropped.
    if (index < kMainImageSize) Core(host).images.mainImage()[index] = value;
}
std::uint8_t MainByte(const Host& host, std::uint64_t index) {
    // Reads past the image give the erased value 0xFF.
    return index < kMainImageSize ? Core(host).images.mainImage()[index] : 0xFF;
}

}  // namespace

void ShowMainImage(Host& host, std::uint32_t start, std::uint32_t end) {
    // n is inclusive and rows round up: start 0x10 and end 0x2F give n = 32 and 2 rows; end 0x30
    // gives n = 33 and 3 rows.
    const std::uint32_t n = end - start + 1;
    std::uint64_t rows = n / 16 + (n % 16 != 0 ? 1 : 0);
    // The data starts at the row holding the start's low 24 bits, and the row count is clipped to
    // what the image holds from there.
    const std::uint64_t first = static_cast<std::uint64_t>((start & 0xFFFFFFu) / 16) * 16;
    rows = std::min<std::uint64_t>(rows, MainRowsFrom(first));
    HexView& v = Core(host).images.mainView;
    v.clear();
    // The label base keeps the start's upper bits (start & ~0xF), so rows are labelled with the
    // chip address while the data comes from the masked offset.
    if (rows > 0) v.append(Core(host).images.mainImage() + first, static_cast<std::uint32_t>(rows), start & ~0xFu, 8);
    v.publish();
}

void ExtractEfm8LockByte(Host& host) {
    ChipRecord& chip = Core(host).chip;
    const std::uint32_t e = chip.flashEnd;
    // Flag 0x08 selects the block layout: the lock byte is read from 0xF7FF and the last byte of
    // flashEnd's row is erased.
    if ((chip.flashTypeBits & 0x08) != 0) {
        // EFM8BB5: the lock byte sits at the top of the 2 KiB block at 0xF000.
        Core(host).settings.efm8LockByte = MainByte(host, 0xF7FF);
        SetMainByte(host, static_cast<std::uint64_t>(e / 16) * 16 + 15, 0xFF);
        return;
    }
    // The lock-byte row lies keyFlagBits * 256 bytes below flashEnd. For example, flashEnd 0x3FFF
    // with keyFlagBits 2 gives row 0x3DF, so the lock byte is at 0x3DFF.
    const std::uint32_t row = (e - static_cast<std::uint32_t>(chip.keyFlagBits) * 256u) / 16;
    if ((chip.flashTypeBits & 0x01) == 0) {
        const std::uint64_t at = static_cast<std::uint64_t>(row) * 16 + 15;
        Core(host).settings.efm8LockByte = MainByte(host, at);
        SetMainByte(host, at, 0xFF);
    } else {
        // With flag 0x01 the lock byte is at the fixed offset 0xFBFF and is also copied into
        // efm8LockByte2.
        Core(host).settings.efm8LockByte = MainByte(host, 0xFBFF);
        Core(host).settings.efm8LockByte2 = Core(host).settings.efm8LockByte;
        SetMainByte(host, 0xFBFF, 0xFF);
    }
    // The 1024 bytes above the lock byte's row.
    const std::uint64_t from = (static_cast<std::uint64_t>(row) + 1) * 16;
    if (from < kMainImageSize)
        std::memset(Core(host).images.mainImage() + from, 0xFF, static_cast<std::size_t>(std::min<std::uint64_t>(1024, kMainImageSize - from)));
}

// Unlike ShowMainImage, rows are n / 16 rounded down. Steps 3 and 4 recompute flag 0x02 on every
// call, and only from the security page.
void ShowEfm8Image(Host& host, std::uint32_t start, std::uint32_t end) {
    ChipRecord& chip = Core(host).chip;
    // 1.
    ExtractEfm8LockByte(host);
    ShowLockByteInPanels(host, Core(host).settings.efm8LockByte);
    // 2.
    const std::uint64_t first = static_cast<std::uint64_t>(start / 16) * 16;
    // 32-bit arithmetic as everywhere: a part without flash (end just below
    // start) gets no rows.
    const std::uint32_t n = end - start + 1;
    const std::uint32_t rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(n / 16, MainRowsFrom(first)));
    const std::uint32_t labelBase = ((start & 0xFFFFFFu) / 16) * 16;
    HexView& v = Core(host).images.mainView;
    v.clear();
    // With no rows, data points at the image start so that the pointer stays inside the buffer.
    const std::uint8_t* data = Core(host).images.mainImage() + (rows > 0 ? first : 0);
    if ((chip.flashTypeBits & 0x08) != 0) {
        // EFM8BB5: the last 128 rows are shown at the addresses of the block at 0xF000.
        const std::uint32_t tail = std::min<std::uint32_t>(128, rows);
        v.append(data, rows - tail, labelBase, 6);
        // The tail rows get labels that end at 0xF7F0: with tail 128 they run from 0xF000, and
        // with tail 10 they run from 0xF000 + 118 * 16 = 0xF760.
        v.append(data + static_cast<std::size_t>(rows - tail) * 16, tail, 0xF000 + (128 - tail) * 16, 6);
    } else {
        v.append(data, rows, labelBase, 6);
    }
    // 3.
    chip.flashTypeBits &= static_cast<std::uint8_t>(~0x02);
    // 4.
    if (chip.hasSecurityPage == 1) {
        std::uint8_t* main = Core(host).images.mainImage();
        // 0xFBFF is erased before the 64 bytes at 0xFBC0 are shown and tested, so the lock byte
        // alone never sets flag 0x02.
        main[0xFBFF] = 0xFF;
        v.append(main + 0xFBC0, 4, 0xFBC0, 6);
        if (AnyNotErased(main + 0xFBC0, 64)) chip.flashTypeBits |= 0x02;
    }
    v.publish();
}

void RelocateEfm8Bb5Block(Host& host) {
    // The destination is the row start of flashEnd - 0x7FF. With flashEnd 0xBFFF the 2 KiB land at
    // 0xB800; memmove allows the two ranges to overlap.
    const std::uint64_t to = static_cast<std::uint64_t>((Core(host).chip.flashEnd - 0x7FFu) / 16) * 16;
    if (to + 0x800 > kMainImageSize) return;
    std::uint8_t* main = Core(host).images.mainImage();
    std::memmove(main + to, main + 0xF000, 0x800);
}

void ShowInfoImage(Host& host) {
    ImageBuffers& im = Core(host).images;
    const std::uint8_t* info = im.infoImage();
    // The data-flash size is capped at the information image size, and the figures, view, erase
    // flag and lock-page check all use this capped size.
    const std::uint32_t size = std::min<std::uint32_t>(Core(host).chip.dataFlashSize, kInfoImageSize);
    // 1.
    im.dataFlashCrc = CrcSum16(info, 0, size - 1);
    im.dataFlashAcc = NegatedSum16(info, 0, size - 1);
    host.MemoLine(kSeparator);
    host.LogLine(Format("Data Flash AccChkSum  = 0x%.4llX", im.dataFlashAcc));
    host.LogLine(Format("Data Flash CRC Sum   = 0x%.4llX", im.dataFlashCrc));
    // 2.
    HexView& v = im.userView;
    v.clear();
    // Only whole rows of the data flash are shown, labelled from kInfoBase.
    v.append(info, size / 16, kInfoBase, 6);
    // 3.
    SetEraseUserData(host, AnyNotErased(info, size));
    // 4.
    if (im.lockPageHasData == 1) {
        im.lockPageCrc = CrcSum16(info, kLockPageOffset, kLockPageOffset + kLockPageSize - 1);
        im.lockPageAcc = NegatedSum16(info, kLockPageOffset, kLockPageOffset + kLockPageSize - 1);
        host.MemoLine(kSeparator);
        host.LogLine(Format("Lock Buffer AccChkSum  = 0x%.4llX", im.lockPageAcc));
        host.LogLine(Format("Lock Buffer CRC Sum   = 0x%.4llX", im.lockPageCrc));
        v.append(info + kLockPageOffset, kLockPageSize / 16, kInfoBase + kLockPageOffset, 6);
    }
    v.publish();
}

void ShowBslArea(Host& host) {
    ImageBuffers& im = Core(host).images;
    const std::uint8_t* info = im.infoImage();
    // The BSL size is capped so that kBslOffset + size stays inside the information image.
    const std::uint32_t size = std::min<std::uint32_t>(Core(host).chip.bslSize, kInfoImageSize - kBslOffset);
    im.bslCrc = CrcSum16(info, kBslOffset, kBslOffset + size - 1);
    im.bslAcc = NegatedSum16(info, kBslOffset, kBslOffset + size - 1);
    host.MemoLine(kSeparator);
    host.LogLine(Format("BSL Flash AccChkSum = 0x%.4llX", im.bslAcc));
    host.LogLine(Format("BSL Flash CRC Sum  = 0x%.4llX", im.bslCrc));
    host.MemoLine(kSeparator);
    ShowBslTab(host);
    HexView& v = im.bslView;
    v.clear();
    v.append(info + kBslOffset, size / 16, kInfoBase + kBslOffset, 6);
    // bslHasData is 1 when any byte of the capped BSL range differs from 0xFF.
    im.bslHasData = AnyNotErased(info + kBslOffset, size) ? 1 : 0;
    v.publish();
}

void ReportMainChecksums(Host& host, std::uint32_t start, std::uint32_t end) {
    ImageBuffers& im = Core(host).images;
    const ChipRecord& chip = Core(host).chip;
    // 1. The range rule allows offsets up to 0xFFFFFF; the image ends earlier.
    const std::uint32_t first = start & 0xFFFFFFu;
    // last is capped at the image's final byte, so a larger end still sums only the image.
    const std::uint32_t last = std::min<std::uint32_t>(end & 0xFFFFFFu, kMainImageSize - 1);
    // Both figures in one pass over the range (4 MiB on the largest parts).
    const CrcAndByteSum both = CrcSum16WithByteSum(im.mainImage(), first, last);
    im.mainCrc = both.crc;
    im.mainAcc32 = both.sum;
    // The 16-bit figure is the low half of the 32-bit sum.
    im.mainAcc16 = static_cast<std::uint16_t>(im.mainAcc32 & 0xFFFFu);
    // 2.
    if (chip.flashEnd > chip.flashStart) {
        host.LogLine(Format("目标Flash首地址 = 0x%.4llX.", chip.flashStart));
        host.LogLine(Format("目标Flash尾地址 = 0x%.4llX.", chip.flashEnd));
    }
    // 3.
    host.MemoLine(kSeparator);
    host.LogLine(Format("Main Flash ACC Sum   = 0x%.4llX", im.mainAcc16));
    host.LogLine(Format("Main Flash ACC32 Sum = 0x%.8llX", im.mainAcc32));
    host.LogLine(Format("Main Flash CRC Sum   = 0x%.4llX", im.mainCrc));
    host.MemoLine(kSeparator);
    // 4.
    im.fileEndAddress &= 0xFFFFFu;
    // 5.
    host.panels.setStatusPanel(0, Format("文件校验和：0x%.4llX", im.fileByteSum & 0xFFFFu));
    host.panels.setStatusPanel(1, Format("芯片校验和：0x%.4llX", im.mainAcc16));
}

void TrimToActualData(Host& host) {
    ChipRecord& chip = Core(host).chip;
    const std::uint8_t* main = Core(host).images.mainImage();
    // Scans down from the last flash byte for the last byte that is not erased, never going below
    // offset 0xFFF.
    std::int64_t i = static_cast<std::int64_t>(chip.flashSizeKB) * 1024 - 1;
    // Past the image everything reads as erased.
    if (i >= static_cast<std::int64_t>(kMainImageSize)) i = kMainImageSize - 1;
    // Erased 64-byte runs are skipped eight bytes at a time.
    while (i >= 0xFFF) {
        // A 64-byte block is tested whole only when i is its top byte and the whole block lies
        // above 0xFFF. memcpy reads the eight words without an alignment requirement, and an AND
        // equal to all ones means all 64 bytes are 0xFF.
        if ((i + 1) % 64 == 0 && i >= 0xFFF + 64) {
            std::uint64_t all = ~std::uint64_t{0};
            for (int k = 0; k < 8; ++k) {
                std::uint64_t w;
                std::memcpy(&w, main + i - 63 + 8 * k, 8);
                all &= w;
            }
            if (all == ~std::uint64_t{0}) {
                i -= 64;
                continue;
            }
        }
        if (main[i] != 0xFF) break;
        --i;
    }
    // e is rounded up to the end of its 4 KiB block. Last data at 0x1234 gives e = 0x1FFF and
    // programSizeKB 8. An erased image, or a part smaller than 4 KiB, gives e = 0xFFF and 4 KB.
    const std::int64_t e = i | 0xFFF;
    chip.programSizeKB = static_cast<std::uint16_t>((e + 1) / 1024);
    chip.flashEnd = chip.flashStart + static_cast<std::uint32_t>(e);
    host.MemoLine("");
    host.LogLine(Format("Actual Data Start Address = 0x%.6llX.", chip.flashStart));
    host.LogLine(Format("Actual Data End Address   = 0x%.6llX.", chip.flashEnd));
    host.LogLine(Format("Actual Data Size (In KB)  = %llu KB.", chip.programSizeKB));
    host.MemoLine("");
}

}  // namespace velcor
