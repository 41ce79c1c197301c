// The project reader under any bytes: a file either loads or fails with one
// of its result codes; a loaded one holds sections that fit their images,
// and writing it again and reading that back gives the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "images/image_buffers.h"
#include "images/project_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velcor::ProjectImage p;
    const std::uint8_t code = velcor::DecodeProject(std::span<const std::uint8_t>(data, size), p);
    switch (code) {
        case velcor::kProjectOk: break;
        case velcor::kProjectNotTarnix:
        case velcor::kProjectBadCfgTag:
        case velcor::kProjectBadMfmTag:
        case velcor::kProjectBadEepTag:
        case velcor::kProjectCorrupted: return 0;
        default: std::abort();
    }
    if (velcor::ProjectMainImageOffset(p.flashStart) + p.mainFlash.size() > velcor::kMainImageSize) std::abort();
    if (p.se.size() > velcor::kSeUpgradeImageSize) std::abort();
    if (p.seApp.size() > velcor::kSeAppImageSize) std::abort();
    if (!velcor::ProjectImageProblem(p).empty()) return 0;
    std::uint8_t next = 0;
    const auto bytes = velcor::EncodeProject(p, [&next] { return next = static_cast<std::uint8_t>((next + 1) % 255); });
    velcor::ProjectImage again;
    if (velcor::DecodeProject(bytes, again) != velcor::kProjectOk) std::abort();
    // Text fields are cut where they cannot be stored; the rest is kept whole.
    again.partName = p.partName;
    again.objectFileName = p.objectFileName;
    again.modelName = p.modelName;
    if (!(again == p)) std::abort();
    return 0;
}
