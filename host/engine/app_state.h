// Job-wide state: one instance for the whole run, touched only on the core's thread.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "link/channel.h"

namespace velcor {

enum class Edition : std::uint8_t { Chinese = 0, English = 1 };

struct AppState {
    std::string appDir;              // program directory, with a trailing '/'
    std::uint8_t languageFlag = 1;   // 1 English edition, 0 Chinese edition
    std::uint8_t chipSelected = 0;
    std::uint8_t imageLoaded = 0;
    std::uint8_t unattendedMode = 0;
    std::uint8_t closeWhenDone = 0;
    std::uint8_t unattendedFailed = 0;
    std::string cmdProjectPath;
    std::uint8_t unitCount = 0;
    std::uint8_t downloadDoneCount = 0;
    std::int32_t totalOkCount = 0;
    std::int32_t totalNgCount = 0;
    std::array<std::uint8_t, kChannelCount> chipEventState{};
    std::array<std::uint8_t, 5> secureOptionFlags{};
};

}  // namespace velcor
