// velcor-cli links only the core, so that listing parts, showing a chip and
// converting images start fast. The commands that talk to units or to the
// records store need Qt (serial ports, the event loop, SQL, the network):
// for them velcor-cli hands its whole command line to velcor-cli-link, the
// same commands built with everything, installed beside it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cmd_barcode.h"
#include "cli/cmd_records.h"

namespace velcor::cli {

namespace {

std::string OwnFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    const std::string p(path);
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

int RunInLinkProgram(const Args&) {
    // The command line exactly as given, from the kernel's copy.
    std::string raw;
    char* const* argv = nullptr;
    std::vector<char*> list;
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(fd, chunk, sizeof chunk)) > 0) raw.append(chunk, static_cast<std::size_t>(got));
        ::close(fd);
    }
    for (std::size_t i = 0; i < raw.size();) {
        list.push_back(raw.data() + i);
        i = raw.find('\0', i);
        if (i == std::string::npos) break;
        ++i;
    }
    list.push_back(nullptr);
    argv = list.data();
    const std::string helper = OwnFolder() + "velcor-cli-link";
    std::fflush(nullptr);
    if (list.size() > 1) ::execv(helper.c_str(), argv);
    std::fprintf(stderr, "velcor-cli: cannot start %s: %s\n", helper.c_str(), std::strerror(errno));
    return kExitFailure;
}

}  // namespace

int RunPorts(const Args& args) { return RunInLinkProgram(args); }
int RunSearch(const Args& args) { return RunInLinkProgram(args); }
int RunChipCommand(const Args& args) { return RunInLinkProgram(args); }
int RunBarcode(const Args& args) { return RunInLinkProgram(args); }
int RunStation(const Args& args) { return RunInLinkProgram(args); }
int RunRecords(const Args& args) { return RunInLinkProgram(args); }

}  // namespace velcor::cli
