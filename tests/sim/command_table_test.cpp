// One table: each command family on a fresh, blank Series-2 chip, the reply
// the host gets (status as the host's reply check sees it, payload length).
#include <gtest/gtest.h>

#include <functional>

#include "firmware_fixture.h"

namespace velcor::sim::test {
namespace {

// Checks how a simulated unit's firmware answers each command family on a fresh, blank Series-2
// job: every case builds a request packet from the job, exchanges it, and compares the reply
// status, as the host's reply check reads it, and the 16-bit payload length at offset 6. Each
// reply must also echo the request's first byte and its 16-bit field at offset 1. A last test
// injects a corrupted reply and checks that only that frame fails the host's check value.
Job Series2() {
    Job j;
    j.chipCode = 0xC8;
    j.chipFlags = 0x80;
    // 4 pages of 8192 bytes give 32768 bytes, which matches programSizeKb 32.
    j.pageSize = 8192;
    j.pageCount = 4;  // 32 KiB
    j.programSizeKb = 32;
    j.dataFlashSize = 1024;
    j.bslSize = 8192;
    return j;
}

struct TableCase {
    const char* name;
    // Built per test from a fresh job, so no case depends on another's state.
    std::function<Bytes(const Job&)> packet;
    std::uint8_t status;
    std::uint16_t payload;
};

class CommandTable : public FirmwareTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(CommandTable, Reply) {
    const TableCase& c = GetParam();
    // Series2 is called anew for every case, so each request describes the same blank chip.
    const Bytes request = c.packet(Series2());
    const Bytes r = Exchange(request);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(ReplyStatusOf(r), c.status);
    EXPECT_EQ(Get16(r, 6), c.payload);
    EXPECT_EQ(r[0], request[0]);
    EXPECT_EQ(Get16(r, 1), Get16(request, 1));
}

// One 4096-byte block shared by every data packet; 0x5A cannot be confused with erased bytes.
const Bytes kBlock(4096, 0x5A);

INSTANTIATE_TEST_SUITE_P(
    Table, CommandTable,
    ::testing::Values(
        TableCase{"erase", [](const Job& j) { return CommandPacket(0x93, 0x03, j); }, 0x06, 2},
        TableCase{"blank_check", [](const Job& j) { return CommandPacket(0x93, 0x05, j); }, 0x06, 2},
        TableCase{"read_lock", [](const Job& j) { return CommandPacket(0x93, 0x33, j); }, 0x00, 512},
        TableCase{"write_lock", [](const Job& j) { return WriteLockPacket(j); }, 0x06, 2},
        TableCase{"chip_info", [](const Job& j) { return CommandPacket(0x93, 0x37, j); }, 0x00, 512},
        TableCase{"read_keys", [](const Job& j) { return CommandPacket(0x93, 0x3B, j); }, 0x00, 256},
        TableCase{"se_upgrade_nothing_staged", [](const Job& j) { return CommandPacket(0x93, 0x3D, j, 0x50); }, 0x55, 2},
        TableCase{"read_checksum", [](const Job& j) { return CommandPacket(0x93, 0x53, j); }, 0x00, 8},
        TableCase{"read_address", [](const Job& j) { return ReadAddressPacket(j, 0x08000000, 64); }, 0x00, 64},
        TableCase{"program_flash", [](const Job& j) { return DataPacket(0x95, 4, j, kBlock.data()); }, 0x06, 2},
        TableCase{"program_flash_past_end", [](const Job& j) { return DataPacket(0x95, 32, j, kBlock.data()); }, 0x55, 2},
        TableCase{"read_flash", [](const Job& j) { return CommandPacket(0x9B, 28, j); }, 0x00, 4096},
        TableCase{"read_user_data", [](const Job& j) { return CommandPacket(0x9D, 0, j); }, 0x00, 4096},
        TableCase{"write_user_data", [](const Job& j) { return CommandPacket(0x99, 0, j, 0x0840); }, 0x06, 2},
        TableCase{"program_bsl", [](const Job& j) { return DataPacket(0x96, 4, j, kBlock.data()); }, 0x06, 2},
        TableCase{"read_bsl", [](const Job& j) { return CommandPacket(0x9C, 0, j); }, 0x00, 4096},
        TableCase{"program_se", [](const Job& j) { return DataPacket(0x9F, 0, j, kBlock.data()); }, 0x06, 2},
        TableCase{"flash_data_without_setup", [](const Job& j) { return Header(0x55, 0, j, 0x1000); }, 0x5F, 2},
        TableCase{"bsl_data_without_setup", [](const Job& j) { return Header(0x5A, 0, j, 0x1000); }, 0x5F, 2},
        TableCase{"se_data_without_setup", [](const Job& j) { return Header(0x5D, 0x80, j, 0x1000); }, 0x5F, 2},
        TableCase{"run_without_job", [](const Job&) { return RunPacket(); }, 0x5F, 2},
        TableCase{"dynamic_code_on_line", [](const Job& j) { return DynamicCodePacket(j, 0x100, "CODE1234"); }, 0x5F, 2},
        TableCase{"unknown", [](const Job& j) { return CommandPacket(0x77, 0, j); }, 0x25, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareTest, CorruptedCommandReplyFailsTheHostsCheck) {
    UnitConfig cfg;
    // The second reply is the one corrupted, so this list counts replies from one.
    cfg.faults.corruptReplies = {2};
    Make(cfg);
    const Job j = Series2();
    const Bytes wire = HostFrame(CommandPacket(0x93, 0x05, j));
    // The same blank-check request is sent three times, with only the second reply damaged.
    for (int i = 0; i < 3; ++i) unit->OnBytes(wire.data(), wire.size(), now);
    ASSERT_EQ(out.frames.size(), 3u);
    EXPECT_TRUE(CheckValueMatches(out.frames[0]));
    EXPECT_FALSE(CheckValueMatches(out.frames[1]));
    // The corrupted frame still yields a reply status, 0x23, while the frames before and after
    // pass the check.
    EXPECT_EQ(ReplyStatusOf(out.frames[1]), 0x23);
    EXPECT_TRUE(CheckValueMatches(out.frames[2]));
}

}  // namespace
}  // namespace velcor::sim::test
