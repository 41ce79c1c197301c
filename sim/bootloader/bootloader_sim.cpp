#include "bootloader_sim.h"

#include <cstdio>

namespace velcor::sim {

int RunBootloaderSim(int, char**) {
    std::fprintf(stderr, "boot-loader mode not built\n");
    return 2;
}

}  // namespace velcor::sim
