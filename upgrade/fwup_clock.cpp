/*
 * SystemClock reads steady_clock, so NowMs never goes backwards, and SleepMs blocks the calling
 * thread for the requested time.
 */
#include "upgrade/fwup_clock.h"

#include <chrono>
#include <thread>

namespace velcor::fwup {

std::uint64_t SystemClock::NowMs() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace velcor::fwup
