#include "cli/cmd_images.h"
#include "cli/job.h"
#include "app/part_by_name.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "app/chip_selection.h"
#include "app/object_files.h"
#include "app/host.h"

namespace velcor::cli {

namespace {

// --- a host on the core alone ----------------------------------------------------

class PlainClock : public Clock {
public:
    std::int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    WallTime wallTime() const override {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    // Nothing here waits for deferred work.
    void after(int, std::function<void()>) override {}
};

class NoPorts : public PortSystem {
public:
    std::vector<std::string> listUnitDevices() override { return {}; }
    bool probe(const std::string&) override { return false; }
};

// Boxes become lines on stderr; a damaged object-file line is answered by
// --ignore-line-errors (OK) or ends the read (Abort) and fails the command.
class ImageOperator : public Operator {
public:
    bool ignoreLineErrors = false;
    bool failed = false;
    void information(const std::string& text) override {
        std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
        // Every information box of these commands refuses the request.
        failed = true;
    }
    void error(const std::string& text) override {
        std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
        failed = true;
    }
    Answer question(const std::string& text, Buttons buttons) override {
        if (buttons == Buttons::OkAbort && ignoreLineErrors) {
            std::fprintf(stderr, "velcor-cli: %s (ignored)\n", text.c_str());
            return Answer::Ok;
        }
        std::fprintf(stderr, "velcor-cli: %s\n", text.c_str());
        failed = true;
        return Answer::Abort;
    }
    void beep() override {}
    std::optional<std::string> chooseOpenFile(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
};

struct CoreHost {
    PlainClock clock;
    ImageOperator op;
    NoPorts ports;
    std::unique_ptr<Host> host;

    explicit CoreHost(bool echoLog) {
        HostPlatform p;
        p.clock = &clock;
        p.op = &op;
        p.portSystem = &ports;
        host = std::make_unique<Host>(Edition::English, p);
        host->resetChipSettings();
        // The images were filled with 0xFF when they were allocated.
        if (echoLog) {
            host->log.lineAdded.connect([](const std::string& line) {
                std::fputs(line.c_str(), stdout);
                std::fputc('\n', stdout);
            });
        }
    }
};

// What confirming --part in the dialog does. A name that stands in no list is
// taken as typed into EditSelChip, with the series --series names.
int SelectPart(Host& host, const Args& args) {
    if (!args.has("--part")) {
        std::fprintf(stderr, "velcor-cli: --part NAME is needed\n");
        return kExitBadInput;
    }
    std::string error;
    if (!ConfirmPartByName(host, args.value("--part"), args.value("--series"), error)) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.c_str());
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace

int RunParts(const Args& args) {
    std::vector<Family> families = {Family::Efm32, Family::Efm8, Family::Efr};
    if (args.has("--family")) {
        Family f;
        if (!FamilyFromCaption(args.value("--family"), f)) {
            std::fprintf(stderr, "velcor-cli: unknown family '%s' (EFM32xx, EFM8xx or EFR/EZR32xx)\n",
                         args.value("--family").c_str());
            return kExitBadInput;
        }
        families = {f};
    }
    for (Family f : families)
        for (const SeriesEntry& s : FamilySeries(f))
            for (const char* p : s.parts) std::printf("%s\t%s\n", p, s.name);
    return kExitOk;
}

int RunChip(const Args& args) {
    CoreHost core(false);
    Host& h = *core.host;
    if (int rc = SelectPart(h, args); rc != kExitOk) return rc;
    const ChipRecord& c = h.chip;
    auto dec = [](const char* field, unsigned long v) { std::printf("%s = %lu\n", field, v); };
    auto hex = [](const char* field, int digits, unsigned long v) { std::printf("%s = 0x%0*lX\n", field, digits, v); };
    std::printf("PartName = %s\n", c.partName.c_str());
    hex("ChipCode", 2, c.chipCode);
    hex("ChipFlags", 2, c.chipFlags);
    dec("FlashSizeKB", c.flashSizeKB);
    dec("DataFlashSize", c.dataFlashSize);
    dec("BslSize", c.bslSize);
    dec("PageSize", c.pageSize);
    dec("PageCount", c.pageCount);
    dec("PageRangeLimit", c.pageRangeLimit);
    dec("IsEfm8", c.isEfm8);
    dec("IsSeries2", c.isSeries2);
    dec("IsXG21", c.isXG21);
    dec("HasSecurityPage", c.hasSecurityPage);
    dec("Efm8Mark", c.efm8Mark);
    hex("DataFlags", 2, c.dataFlags);
    hex("ModeBits", 2, c.modeBits);
    hex("SeOptionBits", 2, c.seOptionBits);
    hex("FlashTypeBits", 2, c.flashTypeBits);
    hex("KeyFlagBits", 2, c.keyFlagBits);
    hex("PageCountWord", 4, c.pageCountWord);
    hex("FlashStart", 8, c.flashStart);
    hex("FlashEnd", 8, c.flashEnd);
    dec("ProgramSizeKB", c.programSizeKB);
    return kExitOk;
}

int RunImage(const Args& args) {
    CoreHost core(true);
    Host& h = *core.host;
    core.op.ignoreLineErrors = args.has("--ignore-line-errors");
    if (int rc = SelectPart(h, args); rc != kExitOk) return rc;
    if (int rc = ApplyBinOffset(h, args); rc != kExitOk) return rc;
    auto each = [&](const char* opt, auto&& step) -> bool {
        const auto it = args.options.find(opt);
        if (it == args.options.end()) return true;
        for (const std::string& path : it->second) {
            step(path);
            if (core.op.failed) {
                std::fflush(stdout);
                std::fprintf(stderr, "velcor-cli: %s %s failed\n", opt, path.c_str());
                return false;
            }
        }
        return true;
    };
    const bool ok = each("--load", [&](const std::string& p) { MainLoad(h, p); }) &&
                    each("--load-more", [&](const std::string& p) { MergedLoad(h, p); }) &&
                    each("--user-data", [&](const std::string& p) { UserDataLoad(h, p); }) &&
                    each("--bsl", [&](const std::string& p) { BslLoad(h, p); }) &&
                    each("--save-main", [&](const std::string& p) {
                        if (h.state.imageLoaded != 1) {
                            std::fprintf(stderr, "velcor-cli: no main image is loaded\n");
                            core.op.failed = true;
                            return;
                        }
                        SaveMainFlash(h, p);
                    }) &&
                    each("--save-user-data", [&](const std::string& p) { SaveUserData(h, p); }) &&
                    each("--save-bsl", [&](const std::string& p) { SaveBsl(h, p); });
    std::fflush(stdout);
    return ok ? kExitOk : kExitBadInput;
}

}  // namespace velcor::cli
