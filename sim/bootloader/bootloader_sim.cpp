/*
 * Runs the boot-loader unit on a pseudo-terminal until SIGINT or SIGTERM arrives. After the
 * options are parsed and the optional image is loaded, it prints the terminal's slave path and
 * loops on poll. Incoming bytes are gathered into a burst, which goes to BootloaderUnit once the
 * line has been quiet for kQuietMs or the burst reaches kBurstLimit. Each pass also releases
 * held-back reply pieces that are due and flushes pending output. The image file is rewritten when
 * the unit's flash generation changes, and once more at exit.
 */
#include "bootloader_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bootloader/bootloader_options.h"
#include "bootloader/bootloader_unit.h"
#include "port_output.h"
#include "pty.h"

namespace velcor::sim {

namespace {

// Self-pipe: the signal handler writes one byte to the write end, and the loop polls the read end,
// so a stop request wakes poll.
int g_stopPipe[2] = {-1, -1};

// The line counts as quiet this long after the last byte came in.
constexpr std::uint64_t kQuietMs = 5;
// A burst this long is handed over without waiting for quiet.
constexpr std::size_t kBurstLimit = 1u << 16;

std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

extern "C" void OnBootloaderSignal(int) {
    // errno is saved and restored because write may change it under the interrupted code. The
    // write's result is ignored: a full pipe already holds unread bytes, so the stop is still
    // seen.
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t r = ::write(g_stopPipe[1], &b, 1);
    errno = saved;
}

bool ReadImage(const std::string& path, std::array<std::uint8_t, BootloaderUnit::kFlashBytes>& image,
               std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // One byte larger than the image, so a file that is too long reads kFlashBytes + 1 bytes and
    // fails the exact-size check, just as a short file does.
    std::array<std::uint8_t, BootloaderUnit::kFlashBytes + 1> staging{};
    const std::size_t got = std::fread(staging.data(), 1, staging.size(), f);
    std::fclose(f);
    if (got != image.size()) {
        error = "\"" + path + "\" must hold exactly " + std::to_string(image.size()) + " bytes";
        return false;
    }
    std::memcpy(image.data(), staging.data(), image.size());
    return true;
}

// Written through a temporary file and a rename, so a reader never sees half a file.
bool WriteImage(const std::string& path, const std::uint8_t* bytes, std::size_t count) {
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes, 1, count, f) == count;
    // On a failed write or close, the temporary file is removed and any earlier file at path is
    // left as it was.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int RunBootloaderSim(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    BootloaderOptions options;
    std::string error;
    if (!ParseBootloaderOptions(args, options, error)) {
        std::fprintf(stderr, "velcor-unitsim --bootloader: %s\n%s", error.c_str(), BootloaderUsage());
        // Exit code 2 for bad arguments or an unreadable input image; 1 for failures of system
        // calls or the pseudo-terminal.
        return 2;
    }
    if (options.help) {
        std::fputs(BootloaderUsage(), stdout);
        return 0;
    }
    std::array<std::uint8_t, BootloaderUnit::kFlashBytes> initial{};
    if (!options.imageIn.empty() && !ReadImage(options.imageIn, initial, error)) {
        std::fprintf(stderr, "velcor-unitsim --bootloader: --image-in: %s\n", error.c_str());
        return 2;
    }

    if (::pipe(g_stopPipe) != 0) {
        std::perror("velcor-unitsim --bootloader: pipe");
        return 1;
    }
    for (int fd : g_stopPipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnBootloaderSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed terminal fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    Pty pty;
    if (!pty.open(error)) {
        std::fprintf(stderr, "velcor-unitsim --bootloader: cannot open a pseudo-terminal: %s\n", error.c_str());
        return 1;
    }
    PortOutput output;
    BootloaderUnit unit(options.config, output);
    if (!options.imageIn.empty()) unit.LoadFlash(initial.data());
    // The image file is written once before the loop so it exists from the start; written records
    // the generation that file holds.
    std::uint32_t written = unit.FlashGeneration();
    if (!options.imageOut.empty() && !WriteImage(options.imageOut, unit.Flash(), BootloaderUnit::kFlashBytes)) {
        std::fprintf(stderr, "velcor-unitsim --bootloader: cannot write \"%s\"\n", options.imageOut.c_str());
        return 1;
    }

    // Flushed at once so that a program reading stdout through a pipe gets the path without
    // waiting for buffered output.
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);

    std::array<std::uint8_t, 4096> buf{};
    // What arrived since the line was last quiet: the unit judges a frame's
    // trailer on whole bursts (see BootloaderUnit::OnBytes).
    std::vector<std::uint8_t> burst;
    burst.reserve(kBurstLimit);
    std::uint64_t lastInput = 0;
    BootloaderStats last = unit.Stats();
    bool running = true;
    while (running) {
        std::uint64_t now = NowMs();
        // Timeout is 500 ms when idle, 20 ms while output is pending, at most kQuietMs while a
        // burst is open, and no later than the next held piece. For example, with a burst open and
        // a piece due in 3 ms, the timeout is 3.
        int timeout = output.Pending() ? 20 : 500;
        if (!burst.empty()) timeout = std::min<int>(timeout, static_cast<int>(kQuietMs));
        if (const auto due = unit.NextDue()) timeout = std::min<int>(timeout, *due > now ? static_cast<int>(*due - now) : 0);
        pollfd fds[2] = {{g_stopPipe[0], POLLIN, 0}, {pty.masterFd(), POLLIN, 0}};
        if (output.Pending()) fds[1].events |= POLLOUT;
        const int r = ::poll(fds, 2, timeout);
        // EINTR is expected when a signal lands during poll; the loop goes round, and the next
        // poll sees the stop pipe readable.
        if (r < 0 && errno != EINTR) {
            std::fprintf(stderr, "velcor-unitsim --bootloader: poll: %s\n", std::strerror(errno));
            break;
        }
        // The pass still finishes, so input already read and pending replies are handled before
        // the loop ends.
        if (r > 0 && (fds[0].revents & POLLIN) != 0) running = false;
        now = NowMs();
        if (r > 0 && (fds[1].revents & POLLIN) != 0) {
            for (;;) {
                const ssize_t n = ::read(pty.masterFd(), buf.data(), buf.size());
                if (n <= 0) break;
                burst.insert(burst.end(), buf.data(), buf.data() + n);
                lastInput = now;
            }
        }
        // At kBurstLimit the burst is handed over without OnLineQuiet, because more of the same
        // frame may still be arriving. Only a quiet line refuses a frame whose trailer is short.
        if (!burst.empty() && (now - lastInput >= kQuietMs || burst.size() >= kBurstLimit)) {
            // Set before OnBytes so replies held back by a timing fault are scheduled from this
            // pass.
            unit.SetTime(now);
            unit.OnBytes(burst.data(), burst.size());
            if (burst.size() < kBurstLimit) unit.OnLineQuiet();
            burst.clear();
        }
        // Each held-back piece of a reply is a write of its own.
        while (unit.ReleaseNext(now)) {
            if (!output.Flush(pty.masterFd())) {
                std::fprintf(stderr, "velcor-unitsim --bootloader: write to the pseudo-terminal failed\n");
                output.Clear();
            }
        }
        if (output.Pending() && !output.Flush(pty.masterFd())) {
            std::fprintf(stderr, "velcor-unitsim --bootloader: write to the pseudo-terminal failed\n");
            output.Clear();
        }
        // If WriteImage fails, written stays behind the generation and the write is tried again on
        // the next pass.
        if (!options.imageOut.empty() && unit.FlashGeneration() != written) {
            if (WriteImage(options.imageOut, unit.Flash(), BootloaderUnit::kFlashBytes)) written = unit.FlashGeneration();
        }
        // Each counter that changed since the previous pass prints one line, even if it rose by
        // several in that pass.
        if (options.verbose) {
            const BootloaderStats& s = unit.Stats();
            if (s.identifyRequests != last.identifyRequests) std::fprintf(stderr, "bootloader: identify\n");
            if (s.blocksAccepted != last.blocksAccepted)
                std::fprintf(stderr, "bootloader: block accepted (%u)\n", s.blocksAccepted);
            if (s.blocksRefused != last.blocksRefused)
                std::fprintf(stderr, "bootloader: block refused (%u)\n", s.blocksRefused);
            if (s.blocksOutOfOrder != last.blocksOutOfOrder)
                std::fprintf(stderr, "bootloader: block out of order (%u)\n", s.blocksOutOfOrder);
            if (s.trailerErrors != last.trailerErrors)
                std::fprintf(stderr, "bootloader: frame refused: not four 0xFF after it (%u)\n", s.trailerErrors);
            if (s.frameErrors != last.frameErrors)
                std::fprintf(stderr, "bootloader: frame dropped: bad escape or too long (%u)\n", s.frameErrors);
            if (s.verifyRequests != last.verifyRequests)
                std::fprintf(stderr, "bootloader: verify: CheckSum 1 = 0x%04X, CheckSum 2 = 0x%04X\n", unit.CheckSum1(),
                             unit.CheckSum2());
            last = s;
        }
    }
    // Final write, so the file holds the flash as it stands at exit even if an earlier write in
    // the loop failed.
    if (!options.imageOut.empty()) WriteImage(options.imageOut, unit.Flash(), BootloaderUnit::kFlashBytes);
    pty.close();
    ::close(g_stopPipe[0]);
    ::close(g_stopPipe[1]);
    return 0;
}

}  // namespace velcor::sim
