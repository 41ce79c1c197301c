// velcor-unitsim as a process: start-up output, connection file, serving
// through the pseudo-terminals, console commands and shutdown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sim_test_support.h"

// Declared here so posix_spawn hands the test's own environment to the simulator.
extern char** environ;

namespace velcor::sim::test {
namespace {

// Owns one running simulator whose stdin and stdout are pipes held by the test. The destructor
// kills and reaps it unless Wait already has, so a failed test leaves no process behind.
class SimProcess {
public:
    // Builds two pipes and has the child take the read end of one as stdin and the write end of
    // the other as stdout. EXPECT rather than ASSERT keeps a failed step from aborting the
    // constructor.
    explicit SimProcess(std::vector<std::string> args) {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        // The child must drop the test's ends. If it kept in[1], closing stdin_ in CloseStdin
        // would never give it end of input.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        // The binary path doubles as argv[0].
        args.insert(args.begin(), VELCOR_UNITSIM_PATH);
        std::vector<char*> argv;
        // The pointers refer into args, which lives until the constructor returns and so outlasts
        // the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, VELCOR_UNITSIM_PATH, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // The test drops the child's ends, so a read on stdout_ sees end of file once the
        // simulator exits.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
    }
    // One line of stdout, or empty after the (generous) time limit.
    std::string Line(int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                waited += 50;
                continue;
            }
            char b[256];
            const ssize_t n = read(stdout_, b, sizeof b);
            if (n <= 0) break;
            buffer_.append(b, static_cast<std::size_t>(n));
        }
        return {};
    }
    // A short write fails the assertion; being in a void helper, that returns only from Say.
    void Say(const std::string& line) {
        const std::string l = line + "\n";
        ASSERT_EQ(write(stdin_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // Exit code after a signal or a quit, -1 if it did not end in time.
    int Wait(int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }
    pid_t pid() const { return pid_; }
    // The child then reads end of input; -1 keeps the destructor from closing the descriptor
    // twice.
    void CloseStdin() {
        close(stdin_);
        stdin_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

// O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and raw mode passes
// bytes unchanged with no echo or line editing. Returns the negative open result on failure.
int OpenPort(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Sends the identify request and collects the frames that come back.
std::vector<Bytes> Identify(int fd) {
    const Bytes req = IdentifyRequest();
    if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return {};
    CaptureOutput decoder;
    std::uint8_t b[512];
    for (int waited = 0; waited < 5000 && decoder.frames.empty();) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        const ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) break;
        decoder.Send(b, static_cast<std::size_t>(n));
    }
    return decoder.frames;
}

TEST(UnitSimProcess, ServesUnitsWritesConnectionFileAndStopsOnSignal) {
    char dir[] = "/tmp/velcor_sim_procXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ini = std::string(dir) + "/ConfigRtq.ini";
    // The fault item gives unit 2 a different name, which the loop below expects.
    SimProcess sim({"--units", "3", "--config-out", ini, "--fault", "2:name=Other", "--dump-dir", dir});
    std::vector<std::string> ports;
    // The simulator prints one slave path per unit, in unit order.
    for (int i = 0; i < 3; ++i) ports.push_back(sim.Line());
    for (const auto& p : ports) ASSERT_EQ(p.rfind("/dev/pts/", 0), 0u) << p;
    std::ifstream in(ini);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The connection file must hold exactly one DEVn line per port in order, then the count.
    EXPECT_EQ(text, "[Connection]\nDEV1=" + ports[0] + "\nDEV2=" + ports[1] + "\nDEV3=" + ports[2] + "\nTOTDEV=3\n");

    const char* names[] = {"Velcor200EFM", "Other", "Velcor200EFM"};
    for (int i = 0; i < 3; ++i) {
        const int fd = OpenPort(ports[static_cast<std::size_t>(i)]);
        ASSERT_GE(fd, 0);
        const auto frames = Identify(fd);
        ASSERT_EQ(frames.size(), 1u) << ports[static_cast<std::size_t>(i)];
        EXPECT_EQ(NameOf(frames[0]), names[i]);
        close(fd);
    }

    // Unplugging unit 2 is a hang-up for whoever holds its port.
    const int held = open(ports[1].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    sim.Say("unplug 2");
    pollfd p{held, POLLIN, 0};
    // The hang-up must arrive within 5 s as POLLHUP or POLLERR.
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
    close(held);
    // Unit 3 still answers.
    const int fd3 = OpenPort(ports[2]);
    ASSERT_GE(fd3, 0);
    EXPECT_EQ(Identify(fd3).size(), 1u);
    close(fd3);

    // The console acknowledges with one line and writes per-unit dump files into the --dump-dir
    // folder.
    sim.Say("dump");
    EXPECT_EQ(sim.Line(), "dumped");
    EXPECT_EQ(access((std::string(dir) + "/unit1.lock.bin").c_str(), F_OK), 0);

    // The ports are gone when the simulator ends. A port held open here keeps
    // its number from going to another terminal meanwhile (tests running
    // beside this one open terminals too), and sees the hang-up.
    const int kept = open(ports[0].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(kept, 0);
    // SIGTERM is a clean shutdown with exit code 0, and the slave paths vanish.
    kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_NE(access(ports[0].c_str(), F_OK), 0);
    pollfd hup{kept, POLLIN, 0};
    EXPECT_EQ(poll(&hup, 1, 5000), 1);
    EXPECT_NE(hup.revents & (POLLHUP | POLLERR), 0);
    close(kept);
    // Removes the dump files of every unit so that rmdir can succeed.
    for (const char* u : {"1", "2", "3"}) {
        for (const char* f : {"main", "user", "lock", "bsl"}) {
            std::remove((std::string(dir) + "/unit" + u + "." + f + ".bin").c_str());
        }
    }
    std::remove(ini.c_str());
    rmdir(dir);
}

TEST(UnitSimProcess, UnplugAfterAFrameStillDeliversItsReply) {
    // The unit hangs up after its first frame, and the reply to that frame must still reach the
    // host.
    SimProcess sim({"--fault", "1:unplug-after=1"});
    const std::string port = sim.Line();
    ASSERT_FALSE(port.empty());
    const int fd = OpenPort(port);
    ASSERT_GE(fd, 0);
    const auto frames = Identify(fd);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(NameOf(frames[0]), "Velcor200EFM");
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
    close(fd);
    sim.Say("quit");
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(UnitSimProcess, QuitOnStdinAndBadArguments) {
    {
        // With no arguments the simulator still prints at least one port line.
        SimProcess sim({});
        EXPECT_FALSE(sim.Line().empty());
        sim.Say("quit");
        EXPECT_EQ(sim.Wait(), 0);
    }
    {
        // A unit count of 12 is refused with exit code 2.
        SimProcess sim({"--units", "12"});
        EXPECT_EQ(sim.Wait(), 2);
    }
    {
        SimProcess sim({"--bootloader", "--whatever"});
        EXPECT_NE(sim.Wait(), -1);  // the boot-loader mode runs instead, whatever it answers
    }
}

TEST(UnitSimProcess, EndOfStdinKeepsServing) {
    SimProcess sim({"--units", "1"});
    const std::string port = sim.Line();
    ASSERT_FALSE(port.empty());
    // No console any more: the simulator must go on until a signal.
    sim.CloseStdin();
    // Gives the simulator time to see end of input before the port is used.
    usleep(100000);
    const int fd = OpenPort(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Identify(fd).size(), 1u);
    close(fd);
    kill(sim.pid(), SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
}

}  // namespace
}  // namespace velcor::sim::test
