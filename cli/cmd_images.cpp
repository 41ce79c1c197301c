/*
 * Implements the parts, chip and image commands on a CoreHost, with no ports opened. parts walks
 * the catalogue family by family and series by series, and prints one line or one JSON event per
 * part. chip confirms the --part name on a fresh host, then prints the engine's chip record field
 * by field. image installs the subsystems and runs PrepareJob to apply the project, part, loads
 * and options, then writes each requested save file in turn. With --json each command ends with a
 * summary line that carries its exit code.
 */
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
#include "app/setup.h"
#include "app/host.h"
#include "cli/core_host.h"
#include "cli/json_line.h"
#include "common/terminal_text.h"

namespace velcor::cli {

namespace {

// What confirming --part in the dialog does. A name that stands in no list is
// taken as typed into EditSelChip, with the series --series names.
int SelectPart(Host& host, const Args& args) {
    // Without --part nothing is confirmed, and the command stops with the bad-input exit.
    if (!args.has("--part")) {
        std::fprintf(stderr, "velcor-cli: --part NAME is needed\n");
        return kExitBadInput;
    }
    std::string error;
    // On refusal ConfirmPartByName fills error with the reason, which is printed as it is.
    if (!ConfirmPartByName(host, args.value("--part"), args.value("--series"), error)) {
        std::fprintf(stderr, "velcor-cli: %s\n", error.c_str());
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace

int RunParts(const Args& args) {
    if (!args.operands.empty()) {
        std::fprintf(stderr, "velcor-cli: parts takes no argument\n");
        return kExitBadInput;
    }
    // Without --family every family is listed, in this order; a recognised --family caption
    // narrows the list to that one family.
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
    const bool json = args.has("--json");
    int count = 0;
    for (Family f : families)
        for (const SeriesEntry& s : FamilySeries(f))
            for (const char* p : s.parts) {
                // count covers every part printed, so the JSON summary matches the number of part
                // events.
                ++count;
                if (json) EmitJsonLine({{"event", "part"}, {"name", p}, {"series", s.name}});
                else std::printf("%s\t%s\n", p, s.name);
            }
    if (json) EmitSummaryLine("parts", kExitOk, {{"count", count}});
    return kExitOk;
}

int RunChip(const Args& args) {
    if (!args.operands.empty()) {
        std::fprintf(stderr, "velcor-cli: chip takes no argument (the part comes with --part)\n");
        return kExitBadInput;
    }
    // No subsystems are installed here: only the part selection and its chip record are needed.
    CoreHost core(false);
    Host& h = *core.host;
    if (int rc = SelectPart(h, args); rc != kExitOk) return rc;
    const ChipRecord& c = h.engine().chip;
    const bool json = args.has("--json");
    // In JSON mode the record starts with the event and the part name, gathers every field below,
    // and is emitted once at the end as a single line.
    JsonObject record{{"event", "chip"}, {"PartName", c.partName}};
    auto dec = [&](const char* field, unsigned long v) {
        if (json) record.insert(field, v);
        else std::printf("%s = %lu\n", field, v);
    };
    // Hex fields are zero-padded to the given digit count, e.g. ChipCode 0x5 with 2 digits gives
    // 0x05; JSON gets this same text as a string, not a number.
    auto hex = [&](const char* field, int digits, unsigned long v) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%0*lX", digits, v);
        if (json) record.insert(field, text);
        else std::printf("%s = 0x%0*lX\n", field, digits, v);
    };
    // Text mode prints the part name first, through TerminalSafe, since it is text rather than a
    // number.
    if (!json) std::printf("PartName = %s\n", TerminalSafe(c.partName).c_str());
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
    if (json) {
        EmitJsonLine(record);
        EmitSummaryLine("chip", kExitOk);
    }
    return kExitOk;
}

int RunImage(const Args& args) {
    if (!args.operands.empty()) {
        std::fprintf(stderr, "velcor-cli: image takes no argument (files come with --load, --save-main, ...)\n");
        return kExitBadInput;
    }
    const bool json = args.has("--json");
    // The flag is false under --json; there the lineAdded handler below turns each log line into a
    // log event on stdout.
    CoreHost core(!json);
    Host& h = *core.host;
    InstallSubsystems(h);
    if (json)
        h.log.lineAdded.connect([](const std::string& line) { EmitJsonLine({{"event", "log"}, {"text", line}}); });
    core.op.ignoreLineErrors = args.has("--ignore-line-errors");
    // This is checked after the host is set up but before any job step; either option can supply
    // the part.
    if (!args.has("--part") && !args.has("--project")) {
        std::fprintf(stderr, "velcor-cli: --part NAME (or --project FILE) is needed\n");
        return kExitBadInput;
    }
    // The same preparation as the chip commands: the project, the part, the
    // loads, the key files and every option flag, each value checked.
    // (An information box alone is no failure here: a project load reports
    // its success in one.)
    if (int rc = PrepareJob(h, args); rc != kExitOk || core.op.errorSeen || core.op.aborted) {
        std::fflush(stdout);
        if (json) EmitSummaryLine("image", kExitBadInput);
        return kExitBadInput;
    }
    // Cleared so that only a failure inside the save steps below is counted.
    core.op.failed = false;
    // Runs step for every path given to opt, in order, and stops at the first one that sets
    // core.op.failed; an absent option counts as success. stdout is flushed before the message so
    // that earlier output comes first.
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
    // The && chain stops at the first failing option, so later save options are never tried. The
    // main flash is saved only when imageLoaded is exactly 1.
    const bool ok = each("--save-main", [&](const std::string& p) {
                        if (h.engine().state.imageLoaded != 1) {
                            std::fprintf(stderr, "velcor-cli: no main image is loaded\n");
                            core.op.failed = true;
                            return;
                        }
                        SaveMainFlash(h, p);
                    }) &&
                    each("--save-user-data", [&](const std::string& p) { SaveUserData(h, p); }) &&
                    each("--save-bsl", [&](const std::string& p) { SaveBsl(h, p); });
    std::fflush(stdout);
    // Any save failure gives the bad-input code.
    const int rc = ok ? kExitOk : kExitBadInput;
    if (json) EmitSummaryLine("image", rc);
    return rc;
}

}  // namespace velcor::cli
