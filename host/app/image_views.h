// The views, figures and range rules over the memory images: the four hex
// grids, the main-flash, data-flash, lock-page and BSL figures with their log
// lines and status-bar panels, the actual data range, and the EFM8 lock byte.
#pragma once

#include "app/option_controls.h"
#include <cstdint>

namespace velcor {

class Host;

// Main-flash view of EFM32 and EFR/EZR32 parts over [start, end].
void ShowMainImage(Host& host, std::uint32_t start, std::uint32_t end);
// Main-flash view of EFM8 parts: takes the lock byte out of the image first.
void ShowEfm8Image(Host& host, std::uint32_t start, std::uint32_t end);
// The lock-byte extraction alone (Efm8LockByte, and Efm8LockByte2 for parts
// with the lock byte at 0xFBFF); the lock-byte page is left erased.
void ExtractEfm8LockByte(Host& host);
// Copies the 2 KiB at 0xF000 to the top 2 KiB of an EFM8BB5 part's flash.
void RelocateEfm8Bb5Block(Host& host);
// Data-flash figures and the user-data view (plus the lock-bits page when it holds data).
void ShowInfoImage(Host& host);
// BSL figures and the BSL view; sets BslHasData.
void ShowBslArea(Host& host);
// Main-flash figures, their log lines and the two status-bar panels.
void ReportMainChecksums(Host& host, std::uint32_t start, std::uint32_t end);
// Shortens FlashEnd and ProgramSizeKB to the 4 KiB blocks that hold data.
void TrimToActualData(Host& host);

// The separator line of the figure reports (43 full stops).
inline constexpr const char* kSeparator = "...........................................";

}  // namespace velcor
