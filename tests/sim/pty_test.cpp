/*
 * Tests Pty, Unit and PortOutput inside one process, with the test playing the host on the slave
 * side of a pseudo-terminal. Serve reads master-side bytes into a Unit, whose replies queue in a
 * PortOutput that is flushed onto the master descriptor. ReadFrames then decodes what reaches the
 * slave through CaptureOutput's frame reader. The tests cover Pty's state after open and close, a
 * round trip surviving a reopen by the host, the hang-up when the master closes, and PortOutput
 * with nobody reading.
 */
#include "pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "port_output.h"
#include "sim_test_support.h"
#include "unit.h"

namespace velcor::sim::test {
namespace {

// Reads from fd until `want` frames decoded or the (generous) deadline passes.
std::vector<Bytes> ReadFrames(int fd, std::size_t want, int timeoutMs = 5000) {
    CaptureOutput decoder;
    std::uint8_t buf[4096];
    int waited = 0;
    while (decoder.frames.size() < want && waited < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        decoder.Send(buf, static_cast<std::size_t>(n));
    }
    return decoder.frames;
}

// ASSERT in a void helper returns only from MakeRaw, so the caller carries on with an unconfigured
// port.
void MakeRaw(int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

// Serves the unit on the master side until the wanted number of frames came in.
void Serve(Pty& pty, Unit& unit, PortOutput& out, std::uint32_t frames) {
    std::uint8_t buf[4096];
    for (int i = 0; i < 200 && unit.stats().framesReceived < frames; ++i) {
        pollfd p{pty.masterFd(), POLLIN, 0};
        if (::poll(&p, 1, 25) > 0) {
            const ssize_t n = ::read(pty.masterFd(), buf, sizeof buf);
            if (n > 0) unit.OnBytes(buf, static_cast<std::size_t>(n), 0);
        }
    }
    ASSERT_TRUE(out.Flush(pty.masterFd()));
}

TEST(Pty, OpensRawSlaveAndClosesCleanly) {
    Pty pty;
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;
    EXPECT_GE(pty.masterFd(), 0);
    EXPECT_EQ(pty.slavePath().rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(access(pty.slavePath().c_str(), F_OK), 0);
    // The master is non-blocking, which PortOutput relies on in the last test.
    EXPECT_NE(fcntl(pty.masterFd(), F_GETFL) & O_NONBLOCK, 0);
    const std::string path = pty.slavePath();
    pty.close();
    EXPECT_EQ(pty.masterFd(), -1);
    EXPECT_TRUE(pty.slavePath().empty());
    pty.close();  // twice is harmless
}

TEST(Pty, IdentifyRoundTripThroughTheSlave) {
    Pty pty;
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;
    PortOutput out;
    Unit unit(1, UnitConfig{}, out);

    const int host = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    MakeRaw(host);
    const Bytes req = IdentifyRequest();
    ASSERT_EQ(::write(host, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    Serve(pty, unit, out, 1);
    const auto frames = ReadFrames(host, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(NameOf(frames[0]), "Velcor200EFM");
    EXPECT_EQ(frames[0][23], 0x36);

    // The host closes and re-opens the port: the master keeps working.
    ::close(host);
    const int again = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    MakeRaw(again);
    ASSERT_EQ(::write(again, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    // Two frames in total: the first came through the first Serve call.
    Serve(pty, unit, out, 2);
    const auto second = ReadFrames(again, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(NameOf(second[0]), "Velcor200EFM");
    ::close(again);
}

TEST(Pty, ClosingTheMasterIsAHangUpForTheHost) {
    Pty pty;
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;
    const int host = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host, 0);
    pty.close();
    pollfd p{host, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
    ::close(host);
}

// Writes 200 frames of 4000 bytes, 800000 bytes in all, with no slave open. Every Flush must
// return without blocking, and whole frames must be dropped while output stays pending.
TEST(PortOutput, NobodyReadingNeverBlocksAndDropsWholeFrames) {
    Pty pty;
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;
    PortOutput out;
    const Bytes frame(4000, 0x11);
    // Far more than the pty and the ring hold together.
    for (int i = 0; i < 200; ++i) {
        out.Send(frame.data(), frame.size());
        ASSERT_TRUE(out.Flush(pty.masterFd()));
    }
    EXPECT_GT(out.framesDropped(), 0u);
    EXPECT_TRUE(out.Pending());
}

}  // namespace
}  // namespace velcor::sim::test
