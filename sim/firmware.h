// The unit's firmware: interprets the command packets the host sends, drives
// the simulated chip, keeps a downloaded job and runs it in stand-alone mode
// with its unsolicited reports. (Identify is answered by the Unit itself.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chip.h"
#include "protocol.h"

namespace velcor::sim {

class Unit;

// A job downloaded into the unit for stand-alone programming.
struct DownloadStore {
    static constexpr std::size_t kMainCapacity = 4u * 1024 * 1024;
    static constexpr std::size_t kBslCapacity = 64u * 1024;
    static constexpr std::size_t kSeImageCapacity = 128u * 1024;
    static constexpr std::size_t kSeAppCapacity = 256u * 1024;
    // The settings block carries the key area's first 204 bytes from offset 304.
    static constexpr std::size_t kBlockKeyArea = 304;
    static constexpr std::size_t kBlockKeyAreaBytes = 204;

    DownloadStore();
    void Reset();

    bool setupValid = false;
    std::uint8_t block[kSettingsBlockSize] = {};  // the settings block, descrambled
    SettingsHeader header;
    std::uint8_t userData[2048] = {};
    std::uint8_t lockPage[2048] = {};
    bool hasLockPage = false;
    std::uint8_t seRecords[32] = {};
    std::vector<std::uint8_t> main;
    std::vector<std::uint8_t> bsl;
    std::vector<std::uint8_t> seImage;
    std::vector<std::uint8_t> seApp;
    std::uint32_t mainBytes = 0;  // end of the highest main-flash block received
    // From the settings block.
    bool snEnable = false;
    std::uint16_t snIncrement = 0;
    std::uint32_t snAddress = 0xFFFFFFFFu;
    std::uint32_t snValue = 0;
    bool countLimitEnable = false;
    std::uint32_t countLimit = 0xFFFFFFFFu;
    char partName[17] = {};  // zero-terminated
    char fileName[49] = {};
};

class Firmware {
public:
    // Time between two reports of a stand-alone programming cycle.
    static constexpr std::uint64_t kReportStepMs = 5;
    // Chip dumps are written this long after the last change.
    static constexpr std::uint64_t kDumpSettleMs = 100;

    explicit Firmware(Unit& unit);
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // A decoded packet that is not an identify request.
    void HandlePacket(const std::uint8_t* packet, std::size_t length, std::uint64_t nowMs);
    void Tick(std::uint64_t nowMs);
    std::uint64_t NextDueMs() const;
    // Socket events: a new chip is inserted, the chip is removed, the key is pressed.
    void ChipIn(std::uint64_t nowMs);
    void ChipOut(std::uint64_t nowMs);
    void KeyPress(std::uint64_t nowMs);

    // Chip memory dumps (unitN.main.bin, unitN.user.bin, unitN.lock.bin,
    // unitN.bsl.bin) and the downloaded job's settings block, key bytes and
    // SE records (unitN.settings.bin, unitN.keyarea.bin, unitN.se.bin) go to
    // this folder; empty: none.
    void SetDumpDir(const std::string& dir) { dumpDir_ = dir; }
    // Writes the dumps now (when a folder is set). False on a write error.
    bool DumpNow();

    SimChip& chip() { return chip_; }
    const SimChip& chip() const { return chip_; }
    const DownloadStore& download() const { return download_; }
    bool standAlone() const { return standAlone_; }
    // A programming cycle is waiting for its start or running.
    bool cycleRunning() const { return cycle_.active || cycle_.pending; }
    std::uint32_t okCount() const { return okCount_; }
    std::uint32_t ngCount() const { return ngCount_; }

private:
    struct Report {
        std::uint8_t kind;  // kProgressReport or kReadoutReport
        std::uint8_t phase; // progress: phase; read-out: type
        std::uint8_t a;
        std::uint16_t p, q;
        std::uint8_t length;  // read-out data length
        std::uint8_t data[64];
    };
    struct Cycle {
        bool active = false;
        bool pending = false;          // waiting for its start time
        std::uint64_t startMs = 0;
        std::uint64_t nextMs = 0;
        std::size_t next = 0;
        std::size_t count = 0;
        bool hasCode = false;
        std::uint32_t codeAddress = 0;
        std::uint16_t codeLength = 0;
        std::uint8_t code[4096] = {};
    };

    // Replies.
    void ReplyStatus(const std::uint8_t* request, std::uint8_t status);
    std::uint8_t* BeginData(const std::uint8_t* request, std::uint16_t payload);
    void SendData(std::uint16_t payload);

    // On-line commands.
    void Control(const std::uint8_t* p, std::uint16_t sub, std::uint16_t length);
    void ReadAddress(const std::uint8_t* p);
    void ProgramFlash(const std::uint8_t* p, const SettingsHeader& h, std::uint16_t kb);
    void ReadFlash(const std::uint8_t* p, std::uint16_t kb);
    void ReadUserData(const std::uint8_t* p);
    void WriteUserData(const std::uint8_t* p, const SettingsHeader& h, std::uint16_t length);
    void ProgramBsl(const std::uint8_t* p, std::uint16_t kb);
    void ReadBsl(const std::uint8_t* p, std::uint16_t kb);
    void ProgramSe(const std::uint8_t* p, std::uint16_t kb);

    // Download and stand-alone mode.
    void Setup(const std::uint8_t* p, std::size_t n, std::uint16_t length);
    void DownloadData(const std::uint8_t* p, std::uint8_t code, std::uint16_t param);
    void Run(const std::uint8_t* p);
    void DynamicCode(const std::uint8_t* p, std::uint16_t length, std::uint64_t nowMs);
    bool DownloadComplete() const;
    void ScheduleCycle(std::uint64_t atMs);
    void LogChip(std::uint8_t result);
    void RunCycle();
    std::uint8_t ProgramJob();
    void Overlay(std::uint8_t* dest, std::uint32_t destAddress, std::size_t count) const;
    void ReportDownloadProblem() const;
    void QueueProgress(std::uint8_t phase, std::uint8_t a, std::uint16_t p, std::uint16_t q);
    void QueueReadout(std::uint8_t type, const std::uint8_t* data, std::size_t count);
    void SendEvent(std::uint8_t a, const char* fourLetters);
    void SendProgress(const Report& r);
    void SendReadout(const Report& r);

    void NoteChipChange(std::uint64_t nowMs);
    // Writes the downloaded job's files as the set-up brought them (or
    // removes them while the unit holds no job). False on a write error.
    bool DumpDownload();

    Unit& unit_;
    SimChip chip_;
    DownloadStore download_;
    bool standAlone_ = false;
    bool jobValid_ = false;  // the run packet found the job complete and intact
    Cycle cycle_;
    std::vector<Report> reports_;  // fixed capacity, reserved once
    std::uint32_t okCount_ = 0;
    std::uint32_t ngCount_ = 0;
    std::uint64_t nowMs_ = 0;
    std::string dumpDir_;
    std::uint32_t dumpedGeneration_ = 0;
    std::uint32_t seenGeneration_ = 0;
    std::uint64_t dumpDueMs_ = UINT64_MAX;
    bool dumpErrorShown_ = false;
    std::uint8_t reply_[8 + 4096 + 64 + 2] = {};
    std::uint8_t work_[8 + 5200 + 2] = {};  // descrambled set-up packet
    std::uint8_t block_[4096] = {};         // one block of the job being programmed
};

}  // namespace velcor::sim
