#include "images/image_buffers.h"

#include <cstring>

namespace velcor {

ImageBuffers::ImageBuffers()
    : main_(new std::uint8_t[kMainImageSize]),
      info_(new std::uint8_t[kInfoImageSize]),
      seUpgrade_(new std::uint8_t[kSeUpgradeImageSize]),
      seApp_(new std::uint8_t[kSeAppImageSize]) {
    FillAllImages(*this);
    lockSettings.fill(0xFF);
}

void FillRows(std::uint8_t* buffer, std::uint32_t lastRow, std::uint8_t value) {
    std::memset(buffer, value, (static_cast<std::size_t>(lastRow) + 1) * 16);
}

std::uint32_t AccSum32(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    if (first > 0xFFFFFFu || last > 0xFFFFFFu || last < first) return 0;
    std::uint32_t sum = 0;
    for (std::uint32_t i = first; i <= last; ++i) sum += bytes[i];
    return sum;
}

std::uint16_t NegatedSum16(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    return static_cast<std::uint16_t>(0x10000u - (AccSum32(bytes, first, last) & 0xFFFFu));
}

void FillAllImages(ImageBuffers& images) {
    FillRows(images.mainImage(), kMainImageSize / 16 - 1, 0xFF);
    FillRows(images.infoImage(), kInfoImageSize / 16 - 1, 0xFF);
    FillRows(images.keyArea.data(), kKeyAreaSize / 16 - 1, 0xFF);
    FillRows(images.seUpgradeImage(), kSeUpgradeImageSize / 16 - 1, 0xFF);
    FillRows(images.seAppImage(), kSeAppImageSize / 16 - 1, 0xFF);
}

}  // namespace velcor
