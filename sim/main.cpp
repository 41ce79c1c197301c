// velcor-unitsim: simulated programmer units on pseudo-terminals.
//
// Opens one pseudo-terminal per unit, prints the slave paths (one per line),
// optionally writes a connection file for the host, and then serves all units
// from one poll() loop until SIGINT, SIGTERM or "quit" on stdin.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bootloader/bootloader_sim.h"
#include "common/version.h"
#include "firmware.h"
#include "options.h"
#include "port_output.h"
#include "pty.h"
#include "unit.h"

namespace {

using velcor::sim::ConsoleVerb;

// Self-pipe for signals: the handler writes one byte to the write end and the poll loop watches
// the read end, so SIGINT or SIGTERM ends the loop on its next wake-up.
int g_signalPipe[2] = {-1, -1};

// Only writes to the pipe, and leaves errno as it found it for the code the signal interrupted;
// the write end is non-blocking, so the handler never stalls on a full pipe.
extern "C" void OnSignal(int) {
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t r = ::write(g_signalPipe[1], &b, 1);
    errno = saved;
}

std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t NowUs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// With --pace every byte takes 11 us on the line in each direction (1,000,000
// baud, start bit, 8 data bits, 2 stop bits). Received bytes reach the unit
// when their last bit has arrived; replies leave no faster than the line.
constexpr std::uint64_t kByteUs = 11;
// With pacing, reads and writes move at most this many bytes at once, so a full chunk holds the
// line for 256 * 11 = 2816 us.
constexpr std::size_t kPaceChunk = 256;
// Received chunks that a unit can have waiting on the line; when all are in use, the loop stops
// asking for input and the host's writes stay in the pty.
constexpr std::size_t kHeldChunks = 64;

// Everything the loop keeps for one unit: its pty, the output queue the unit writes replies into,
// the unit itself, and the times that pace its line, close its port and insert its next chip.
struct Slot {
    velcor::sim::Pty pty;
    velcor::sim::PortOutput output;
    std::unique_ptr<velcor::sim::Unit> unit;
    std::uint64_t nextCycleMs = 0;
    std::uint64_t closeAtMs = 0;  // an unplugged unit's port closes at this time
    // Line accounting (and pacing with --pace).
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    // The earliest time, in us, that the line is free to carry more received or sent bytes; each
    // chunk pushes it forward by its length times kByteUs.
    std::uint64_t rxFreeUs = 0;
    std::uint64_t txFreeUs = 0;
    std::uint64_t txPendingSinceUs = 0;  // when the unit queued output the line has not carried yet
    // Received chunks on their way down the line, oldest first.
    struct Held {
        std::uint8_t bytes[kPaceChunk];
        std::size_t count;
        std::uint64_t dueUs;
    };
    // Ring buffer: heldFirst is the oldest chunk and heldCount the number in use, so the next free
    // entry is (heldFirst + heldCount) % kHeldChunks.
    Held held[kHeldChunks] = {};
    std::size_t heldFirst = 0;
    std::size_t heldCount = 0;
};

// An unplugged unit's port stays open this long, so the host can still read
// what the unit sent before (a hang-up discards unread input).
constexpr std::uint64_t kUnplugGraceMs = 100;

void SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

class Simulator {
public:
    explicit Simulator(velcor::sim::SimOptions options) : options_(std::move(options)) {}

    // Builds one slot per configured unit, publishes the ports, then serves until told to stop;
    // returns 1 when a pty or the connection file fails, and 0 after a normal stop.
    int Run() {
        std::string error;
        slots_.reserve(options_.units.size());
        for (std::size_t i = 0; i < options_.units.size(); ++i) {
            auto slot = std::make_unique<Slot>();
            if (!slot->pty.open(error)) {
                std::fprintf(stderr, "velcor-unitsim: cannot open a pseudo-terminal for unit %zu: %s\n", i + 1,
                             error.c_str());
                return 1;
            }
            slot->unit = std::make_unique<velcor::sim::Unit>(static_cast<int>(i + 1), options_.units[i],
                                                             slot->output);
            if (!options_.dumpDir.empty()) slot->unit->firmware().SetDumpDir(options_.dumpDir);
            slots_.push_back(std::move(slot));
        }
        std::vector<std::string> paths;
        for (const auto& s : slots_) paths.push_back(s->pty.slavePath());
        // The connection file first: once the paths are printed, it is there.
        if (!options_.configOut.empty() && !velcor::sim::WriteConnectionFile(options_.configOut, paths, error)) {
            std::fprintf(stderr, "velcor-unitsim: %s\n", error.c_str());
            return 1;
        }
        for (const auto& p : paths) std::printf("%s\n", p.c_str());
        std::fflush(stdout);
        // Dumps once before serving and once after the loop ends, so the dump folder shows both
        // the starting chips and their final contents.
        DumpAll();  // the chips' initial contents
        const std::uint64_t start = NowMs();
        // The first automatic chip swap comes one chip-cycle period after start; with chipCycleMs
        // 0 the loop never looks at this time.
        for (auto& s : slots_) s->nextCycleMs = start + options_.chipCycleMs;
        Loop();
        DumpAll();
        for (auto& s : slots_) s->pty.close();
        return 0;
    }

private:
    void DumpAll() {
        for (auto& s : slots_) s->unit->firmware().DumpNow();
    }

    // Closing the pty hangs up the host's side, and queued output is cleared since nothing can
    // carry it any more; the isOpen check keeps the message to one per unplug.
    void ClosePort(Slot& s) {
        if (s.pty.isOpen()) {
            std::fprintf(stderr, "velcor-unitsim: unit %d unplugged (%s)\n", s.unit->number(),
                         s.pty.slavePath().c_str());
            s.pty.close();
            s.output.Clear();
        }
    }

    // Applies fn to the unit with that number, or to every unit when unit is 0 (the console's
    // all); fn is a plain function pointer, so only capture-free lambdas fit.
    void ForUnits(int unit, void (*fn)(Slot&, std::uint64_t), std::uint64_t now) {
        for (auto& s : slots_) {
            if (unit == 0 || s->unit->number() == unit) fn(*s, now);
        }
    }

    void HandleConsole(const std::string& line) {
        const auto cmd = velcor::sim::ParseConsoleLine(line, static_cast<int>(slots_.size()));
        const std::uint64_t now = NowMs();
        switch (cmd.verb) {
        case ConsoleVerb::kNone: break;
        case ConsoleVerb::kInvalid: std::fprintf(stderr, "velcor-unitsim: %s\n", cmd.error.c_str()); break;
        case ConsoleVerb::kQuit: running_ = false; break;
        case ConsoleVerb::kUnplug: ForUnits(cmd.unit, [](Slot& s, std::uint64_t) { s.unit->Unplug(); }, now); break;
        case ConsoleVerb::kSilent: ForUnits(cmd.unit, [](Slot& s, std::uint64_t) { s.unit->SetSilent(true); }, now); break;
        case ConsoleVerb::kTalk: ForUnits(cmd.unit, [](Slot& s, std::uint64_t) { s.unit->SetSilent(false); }, now); break;
        case ConsoleVerb::kInsert:
            ForUnits(cmd.unit, [](Slot& s, std::uint64_t t) {
                // insert models a chip swap, with the old chip out and a new one in at the same
                // instant; it is skipped for a unit whose programming cycle is waiting or running.
                if (s.unit->firmware().cycleRunning()) return;  // the socket is busy
                s.unit->ChipOut(t);
                s.unit->ChipIn(t);
            }, now);
            break;
        case ConsoleVerb::kChipIn: ForUnits(cmd.unit, [](Slot& s, std::uint64_t t) { s.unit->ChipIn(t); }, now); break;
        case ConsoleVerb::kChipOut: ForUnits(cmd.unit, [](Slot& s, std::uint64_t t) { s.unit->ChipOut(t); }, now); break;
        case ConsoleVerb::kKey: ForUnits(cmd.unit, [](Slot& s, std::uint64_t t) { s.unit->KeyPress(t); }, now); break;
        case ConsoleVerb::kDump:
            DumpAll();
            std::printf("dumped\n");
            std::fflush(stdout);
            break;
        case ConsoleVerb::kStats:
            for (auto& s : slots_) {
                const auto& st = s->unit->stats();
                std::printf("unit %d: frames %u, errors %u, replies %u, dropped %u, reports %u, port drops %u, "
                            "rx bytes %llu, tx bytes %llu, ok %u, ng %u%s%s\n",
                            s->unit->number(), st.framesReceived, st.frameErrors, st.repliesSent,
                            st.repliesDropped, st.reportsSent, s->output.framesDropped(),
                            static_cast<unsigned long long>(s->rxBytes), static_cast<unsigned long long>(s->txBytes),
                            s->unit->firmware().okCount(), s->unit->firmware().ngCount(),
                            s->unit->unplugged() ? ", unplugged" : "",
                            s->unit->firmware().standAlone() ? ", stand-alone" : "");
            }
            std::fflush(stdout);
            break;
        }
    }

    // Reads whatever stdin has and splits it into lines at CR or LF. A line longer than 256
    // characters keeps only its first 256, and a partial line waits in console_ for the next read.
    void ReadConsole() {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Zero or a hard read error means stdin is gone: the loop stops polling it, and from then
        // on only a signal ends the program.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            stdinOpen_ = false;  // end of input: keep serving until a signal
            return;
        }
        if (n < 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n' || buf[i] == '\r') {
                HandleConsole(console_);
                console_.clear();
            } else if (console_.size() < 256) {
                console_.push_back(buf[i]);
            }
        }
    }

    // Runs after every call into a unit. For an unplugged unit it writes what is pending and sets
    // a close time; otherwise it writes pending output, paced to the line when --pace is on.
    void AfterUnitCall(Slot& s) {
        if (s.output.unplugRequested() || s.unit->unplugged()) {
            // What the unit sent before it was pulled out still goes out.
            if (s.pty.isOpen() && s.output.Pending()) s.output.Flush(s.pty.masterFd());
            // Only the first unplug sets the close time; later calls keep it, so the grace period
            // is never extended.
            if (s.closeAtMs == 0) s.closeAtMs = NowMs() + kUnplugGraceMs;
            return;
        }
        if (!s.output.Pending()) return;
        const std::uint64_t now = NowUs();
        if (s.txPendingSinceUs == 0) s.txPendingSinceUs = now;
        // With pacing, nothing is written while the line is still busy; the loop wakes at txFreeUs
        // to try again.
        if (options_.pace && now < s.txFreeUs) return;
        const std::size_t before = s.output.used();
        // Flush writes at most one 256-byte chunk when paced, and everything it can otherwise;
        // comparing used() before and after gives how much the pty took.
        if (!s.output.Flush(s.pty.masterFd(), options_.pace ? kPaceChunk : static_cast<std::size_t>(-1))) {
            std::fprintf(stderr, "velcor-unitsim: unit %d: write error: %s\n", s.unit->number(), std::strerror(errno));
        }
        const std::size_t written = before - s.output.used();
        s.txBytes += written;
        // The line carries the bytes from when it was free and they were there.
        if (options_.pace && written != 0) s.txFreeUs = std::max(s.txPendingSinceUs, s.txFreeUs) + written * kByteUs;
        // For example, output queued at 1000 us on an idle line with 256 bytes written sets
        // txFreeUs to 1000 + 2816 = 3816, and any bytes left count as pending from max(now, 3816).
        s.txPendingSinceUs = s.output.Pending() ? std::max(now, s.txFreeUs) : 0;
    }

    // The poll loop: each pass rebuilds the poll set, works out from every unit's timers how long
    // it may sleep, waits, handles the ready descriptors, then runs the time-driven work of every
    // open unit.
    void Loop() {
        std::vector<pollfd> fds;
        std::vector<Slot*> owners;
        std::uint8_t buf[4096];
        while (running_) {
            fds.clear();
            owners.clear();
            fds.push_back({g_signalPipe[0], POLLIN, 0});
            owners.push_back(nullptr);
            if (stdinOpen_) {
                fds.push_back({STDIN_FILENO, POLLIN, 0});
                owners.push_back(nullptr);
            }
            const std::uint64_t now = NowMs();
            // The loop sleeps at most one second even with no timers, and less when a unit, a chip
            // cycle, a write retry, a held chunk, the line or a port close is due sooner.
            std::uint64_t due = now + 1000;
            std::uint64_t dueUs = UINT64_MAX;
            for (auto& s : slots_) {
                if (!s->pty.isOpen()) continue;
                short events = 0;
                // With every held entry full, input is not polled, so the host's bytes back up in
                // the pty instead of being lost.
                if (!(options_.pace && s->heldCount == kHeldChunks)) events |= POLLIN;
                const bool lineFree = !options_.pace || NowUs() >= s->txFreeUs;
                if (s->output.Pending() && lineFree) events |= POLLOUT;
                fds.push_back({s->pty.masterFd(), events, 0});
                owners.push_back(s.get());
                due = std::min(due, s->unit->NextDueMs());
                if (options_.chipCycleMs != 0) due = std::min(due, s->nextCycleMs);
                if (s->output.Pending()) due = std::min(due, now + 20);  // retry a full pty
                if (options_.pace && s->heldCount != 0) dueUs = std::min(dueUs, s->held[s->heldFirst].dueUs);
                if (options_.pace && s->output.Pending() && !lineFree) dueUs = std::min(dueUs, s->txFreeUs);
                if (s->closeAtMs != 0) due = std::min(due, s->closeAtMs);
            }
            // Millisecond due times become a microsecond wait, which the earliest microsecond
            // deadline may cut: due 5 ms away with a held chunk due in 800 us sleeps 800 us.
            std::uint64_t waitUs = due <= now ? 0 : (due - now) * 1000;
            if (dueUs != UINT64_MAX) {
                const std::uint64_t nowUs = NowUs();
                waitUs = std::min<std::uint64_t>(waitUs, dueUs > nowUs ? dueUs - nowUs : 0);
            }
            timespec timeout{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
            // ppoll takes a timespec, which gives the microsecond resolution pacing needs; EINTR
            // from a signal just starts the next pass.
            const int r = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
            if (r < 0 && errno != EINTR) {
                std::fprintf(stderr, "velcor-unitsim: poll: %s\n", std::strerror(errno));
                return;
            }
            if (r > 0) {
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i].revents == 0) continue;
                    if (fds[i].fd == g_signalPipe[0]) {
                        running_ = false;
                        continue;
                    }
                    if (owners[i] == nullptr) {
                        ReadConsole();
                        continue;
                    }
                    Slot& s = *owners[i];
                    if (!s.pty.isOpen()) continue;
                    // With pacing, input is read into the next free held entry instead of reaching
                    // the unit; when held is full the read is skipped and the bytes stay in the
                    // pty.
                    if ((fds[i].revents & POLLIN) && options_.pace) {
                        // The bytes reach the unit once the line has carried them.
                        if (s.heldCount < kHeldChunks) {
                            auto& h = s.held[(s.heldFirst + s.heldCount) % kHeldChunks];
                            const ssize_t n = ::read(s.pty.masterFd(), h.bytes, sizeof h.bytes);
                            if (n > 0) {
                                h.count = static_cast<std::size_t>(n);
                                s.rxBytes += h.count;
                                // Each chunk arrives once the line has carried it after the
                                // previous one: 100 bytes read at 0 us on a free line are due at
                                // 1100 us, and 50 more read at 500 us are due at max(500, 1100) +
                                // 550 = 1650 us.
                                h.dueUs = std::max(NowUs(), s.rxFreeUs) + h.count * kByteUs;
                                s.rxFreeUs = h.dueUs;
                                ++s.heldCount;
                            }
                        }
                    } else if (fds[i].revents & POLLIN) {
                        const ssize_t n = ::read(s.pty.masterFd(), buf, sizeof buf);
                        if (n > 0) {
                            s.rxBytes += static_cast<std::size_t>(n);
                            s.unit->OnBytes(buf, static_cast<std::size_t>(n), NowMs());
                        }
                    }
                    // This also runs on POLLOUT, on hang-ups and after paced reads, so queued
                    // replies go out as soon as the pty can take them.
                    AfterUnitCall(s);
                }
            }
            const std::uint64_t t = NowMs();
            for (auto& s : slots_) {
                if (!s->pty.isOpen()) continue;
                // An unplugged unit only waits for its close time; it gets no chip swaps, held
                // bytes or ticks.
                if (s->closeAtMs != 0) {
                    if (t >= s->closeAtMs) ClosePort(*s);
                    continue;
                }
                if (options_.chipCycleMs != 0 && t >= s->nextCycleMs) {
                    // The next swap is timed from now, not from the previous due time, so a late
                    // pass does not cause a burst of swaps.
                    s->nextCycleMs = t + options_.chipCycleMs;
                    // The operator swaps the chip, in stand-alone mode only and
                    // never in the middle of a programming cycle.
                    auto& fw = s->unit->firmware();
                    if (fw.standAlone() && !fw.cycleRunning()) {
                        s->unit->ChipOut(t);
                        s->unit->ChipIn(t);
                    }
                }
                // Hands over every held chunk whose arrival time has passed, oldest first, in the
                // order the chunks were read.
                while (options_.pace && s->heldCount != 0 && NowUs() >= s->held[s->heldFirst].dueUs) {
                    auto& h = s->held[s->heldFirst];
                    s->unit->OnBytes(h.bytes, h.count, t);
                    s->heldFirst = (s->heldFirst + 1) % kHeldChunks;
                    --s->heldCount;
                }
                // Tick runs on every pass for every open unit so its timers and reports advance,
                // and AfterUnitCall then sends whatever it queued.
                s->unit->Tick(t);
                AfterUnitCall(*s);
            }
        }
    }

    velcor::sim::SimOptions options_;
    std::vector<std::unique_ptr<Slot>> slots_;
    bool running_ = true;
    bool stdinOpen_ = true;
    std::string console_;
};

}  // namespace

int main(int argc, char** argv) {
    if (velcor::AnswerVersion(argc, argv, "velcor-unitsim")) return 0;
    // --bootloader must be the first argument; the remaining arguments, with --bootloader itself
    // in argv[0]'s place, go to the boot-loader simulator.
    if (argc > 1 && std::strcmp(argv[1], "--bootloader") == 0) {
        return velcor::sim::RunBootloaderSim(argc - 1, argv + 1);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    velcor::sim::SimOptions options;
    std::string error;
    if (!velcor::sim::ParseOptions(args, options, error)) {
        std::fprintf(stderr, "velcor-unitsim: %s\n%s", error.c_str(), velcor::sim::UsageText());
        return 2;
    }
    // Because parsing goes on after --help, help is printed with exit code 0 only when every
    // argument was valid.
    if (options.help) {
        std::fputs(velcor::sim::UsageText(), stdout);
        return 0;
    }
    if (::pipe(g_signalPipe) != 0) {
        std::perror("velcor-unitsim: pipe");
        return 1;
    }
    SetNonBlocking(g_signalPipe[0]);
    SetNonBlocking(g_signalPipe[1]);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Ignoring SIGPIPE makes a write to a closed descriptor fail with an error instead of killing
    // the program.
    signal(SIGPIPE, SIG_IGN);
    Simulator sim(std::move(options));
    return sim.Run();
}
