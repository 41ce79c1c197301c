// The dynamic-code write: the code goes into the main or the information
// image at the address and the automatic sequence starts on C1; an empty
// code, an address outside the chip and a code that would leave its image
// write nothing and send nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "app/dynamic_code.h"
#include "support/programmer_fixture.h"

namespace velcor {
namespace {

using testing::ProgrammerFixture;
using testing::SelectPart;

class DynamicCode : public ProgrammerFixture {
protected:
    void SetUp() override {
        ProgrammerFixture::SetUp();
        SelectPart(*host, "EFM32G210F128");
        Core(*host).state.imageLoaded = 1;
        connect({0});
        clearWrites();
        op.boxes.clear();
    }
    std::string mainAt(std::uint32_t offset, std::size_t n) const {
        return std::string(reinterpret_cast<const char*>(Core(*host).images.mainImage()) + offset, n);
    }
    std::string infoAt(std::uint32_t offset, std::size_t n) const {
        return std::string(reinterpret_cast<const char*>(Core(*host).images.infoImage()) + offset, n);
    }
};

TEST_F(DynamicCode, MainFlashAddressWritesTheImageAndStartsAutoOnC1) {
    const std::uint32_t start = Core(*host).chip.flashStart;
    EXPECT_EQ(WriteDynamicCode(*host, "0x100", "CODE-0001"), DynamicCodeWrite::Started);
    EXPECT_EQ(mainAt(0x100 - start, 9), "CODE-0001");
    EXPECT_TRUE(op.boxes.empty());
    ASSERT_FALSE(packets(0).empty());
    EXPECT_EQ(Core(*host).link.channel(0).autoSequence, 1);
}

TEST_F(DynamicCode, InformationAddressWritesTheInfoImage) {
    EXPECT_EQ(WriteDynamicCode(*host, "$0FE00010", "ABC"), DynamicCodeWrite::Started);
    EXPECT_EQ(infoAt(0x10, 3), "ABC");
    EXPECT_FALSE(packets(0).empty());
}

TEST_F(DynamicCode, RefusalsWriteAndSendNothing) {
    const std::uint32_t flashEnd = Core(*host).chip.flashEnd;
    struct Case {
        std::string address;
        std::string code;
        DynamicCodeWrite result;
        std::string box;
    };
    const Case cases[] = {
        {"0x100", "", DynamicCodeWrite::EmptyCode, "info:Please Input Valid Data Code!"},
        // FlashEnd itself is not main flash, and it lies below the information image.
        {std::to_string(flashEnd), "X", DynamicCodeWrite::OutOfChip, "info:Address if Out of Chip, Please Check!"},
        {"0x0FDFFFFF", "X", DynamicCodeWrite::OutOfChip, "info:Address if Out of Chip, Please Check!"},
        // A code that would run past the end of the information image.
        {"0x0FE1FFFE", "XYZ", DynamicCodeWrite::OutOfChip, "info:Address if Out of Chip, Please Check!"},
        {"12x", "X", DynamicCodeWrite::BadAddress, "error:'12x' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        clearWrites();
        op.boxes.clear();
        EXPECT_EQ(WriteDynamicCode(*host, c.address, c.code), c.result) << c.address;
        ASSERT_EQ(op.boxes.size(), 1u) << c.address;
        EXPECT_EQ(op.boxes[0], c.box) << c.address;
        EXPECT_TRUE(port(0).written.empty()) << c.address;
    }
    // The last bytes of the information image can take a code that ends there.
    EXPECT_EQ(WriteDynamicCode(*host, "0x0FE1FFFD", "XYZ"), DynamicCodeWrite::Started);
    EXPECT_EQ(infoAt(0x1FFFD, 3), "XYZ");
}

}  // namespace
}  // namespace velcor
