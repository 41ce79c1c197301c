// The firmware image file and its two check values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/crc_sum16.h"
#include "fake_transport.h"
#include "upgrade/firmware_image.h"

namespace velcor::fwup {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary directory and writes image files into it.
class FirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the test name keep the directories of separate tests and runs apart.
        dir = fs::temp_directory_path() /
              ("fwup_image_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Removes the directory and every file written into it.
    void TearDown() override { fs::remove_all(dir); }

    // Writes the bytes as a binary file in the test's directory and returns its path. Empty bytes
    // give a zero-byte file.
    std::string Write(const std::string& name, const test::Bytes& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    fs::path dir;
};

TEST_F(FirmwareFileTest, LoadsAnImageOfExactSize) {
    const test::Bytes img = test::PatternImage(9);
    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(image.Load(Write("fw.bin", img), error)) << error;
    EXPECT_TRUE(image.Loaded());
    EXPECT_EQ(test::Bytes(image.Data(), image.Data() + FirmwareImage::kSize), img);
    // Check value 1 is CrcSum16 over indices 0 to 28671, the whole image. Check value 2 is the low
    // 16 bits of the byte sum.
    EXPECT_EQ(image.CheckSum1(), CrcSum16(img.data(), 0, 28671));
    std::uint32_t sum = 0;
    for (auto b : img) sum += b;
    EXPECT_EQ(image.CheckSum2(), sum & 0xFFFF);
}

TEST_F(FirmwareFileTest, CheckValuesOfAnErasedImage) {
    const test::Bytes erased(FirmwareImage::kSize, 0xFF);
    // 28,672 bytes of 0xFF add up to 0x6F9000: CheckSum 2 is its low 16 bits.
    EXPECT_EQ(ImageCheckSum2(erased.data(), erased.size()), 0x9000);
    EXPECT_EQ(ImageCheckSum1(erased.data(), erased.size()), CrcSum16(erased.data(), 0, 28671));
}

// A failed Load must leave an earlier good image loaded with its check values unchanged, and must
// leave a fresh object unloaded.
TEST_F(FirmwareFileTest, RefusesUnusableFilesAndKeepsWhatItHad) {
    const test::Bytes good = test::PatternImage(1);
    FirmwareImage image;
    std::string error;
    ASSERT_TRUE(image.Load(Write("good.bin", good), error));
    const std::uint16_t cs1 = image.CheckSum1();
    struct Case {
        const char* what;
        std::string path;
        const char* mention;
    };
    fs::create_directories(dir / "adir");
    // Each case gives a word the error must contain: the path, the wrong size in bytes, or the
    // reason.
    const Case cases[] = {
        {"missing", (dir / "missing.bin").string(), "missing.bin"},
        {"empty", Write("empty.bin", {}), "0 bytes"},
        {"one byte short", Write("short.bin", test::Bytes(FirmwareImage::kSize - 1, 0)), "28671 bytes"},
        {"one byte long", Write("long.bin", test::Bytes(FirmwareImage::kSize + 1, 0)), "28673 bytes"},
        {"a directory", (dir / "adir").string(), "not a regular file"},
        {"no name", "", "no firmware file"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(image.Load(c.path, error)) << c.what;
        EXPECT_NE(error.find(c.mention), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(image.Loaded()) << c.what;
        // Comparing CheckSum1 shows that the old data survived, not just the loaded flag.
        EXPECT_EQ(image.CheckSum1(), cs1) << c.what;
    }
    FirmwareImage fresh;
    EXPECT_FALSE(fresh.Load((dir / "missing.bin").string(), error));
    EXPECT_FALSE(fresh.Loaded());
}

}  // namespace
}  // namespace velcor::fwup
