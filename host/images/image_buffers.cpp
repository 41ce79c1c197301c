#include "images/image_buffers.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace velcor {

void ImageBuffers::Free::operator()(std::uint8_t* p) const { std::free(p); }

// Large buffers sit on 2 MiB boundaries and ask for huge pages, so that the
// first fill of the 4 MiB main image costs a few page faults, not a thousand.
ImageBuffers::Buffer ImageBuffers::Allocate(std::size_t size) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    void* p = nullptr;
    if (size >= kHuge) {
        const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
        p = std::aligned_alloc(kHuge, rounded);
        // Only whole huge pages: the main image's last row stays on a small
        // page instead of costing a third huge page.
        if (p != nullptr) ::madvise(p, size / kHuge * kHuge, MADV_HUGEPAGE);
    } else {
        p = std::malloc(size);
    }
    if (p == nullptr) throw std::bad_alloc();
    return Buffer(static_cast<std::uint8_t*>(p));
}

namespace {

// Every buffer but the main image erased (0xFF).
void FillAllButMain(ImageBuffers& images) {
    FillRows(images.infoImage(), kInfoImageSize / 16 - 1, 0xFF);
    FillRows(images.keyArea.data(), kKeyAreaSize / 16 - 1, 0xFF);
    FillRows(images.seUpgradeImage(), kSeUpgradeImageSize / 16 - 1, 0xFF);
    FillRows(images.seAppImage(), kSeAppImageSize / 16 - 1, 0xFF);
}

}  // namespace

ImageBuffers::ImageBuffers()
    : main_(Allocate(kMainImageSize)),
      info_(Allocate(kInfoImageSize)),
      seUpgrade_(Allocate(kSeUpgradeImageSize)),
      seApp_(Allocate(kSeAppImageSize)) {
    // The main image is filled when first used (mainImage).
    FillAllButMain(*this);
    lockSettings.fill(0xFF);
}

void ImageBuffers::FillMain() const {
    std::memset(main_.get(), 0xFF, kMainImageSize);
    mainUnfilled_ = false;
}

void FillRows(std::uint8_t* buffer, std::uint32_t lastRow, std::uint8_t value) {
    std::memset(buffer, value, (static_cast<std::size_t>(lastRow) + 1) * 16);
}

std::uint32_t AccSum32(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    if (first > 0xFFFFFFu || last > 0xFFFFFFu || last < first) return 0;
    return ByteSum(bytes + first, std::size_t{last} - first + 1);
}

std::uint16_t NegatedSum16(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    return static_cast<std::uint16_t>(0x10000u - (AccSum32(bytes, first, last) & 0xFFFFu));
}

void FillAllImages(ImageBuffers& images) {
    images.ResetMainImage();
    FillAllButMain(images);
}

}  // namespace velcor
