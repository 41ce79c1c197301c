// The programmer unit's boot loader, as the firmware-upgrade tool meets it.
//
// It answers identify with the unit's name at offset 27, takes the 14
// program blocks of the firmware region (checking command, length, check
// value, block index, block count, data length and that the blocks come in
// order, and undoing the block scrambling), and answers the verify command
// with the two check values of what it holds:
//   CheckSum 1 = CrcSum16 over the 28,672 bytes of the region,
//   CheckSum 2 = the low 16 bits of the sum of those bytes.
// It is strict about what it receives, as the unit's boot loader is: a frame
// is 0xC0, the escaped packet, 0xC0 and exactly four 0xFF; a frame with
// another trailer is refused (0x27 for a program block or verify, no answer
// to anything else).
// Faults can be switched on to test the tool's error paths, in what the unit
// does and in how its replies reach the line. The unit works on fixed
// buffers; only replies held back by a timing fault wait in a queue.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/bootloader_keys.h"
#include "unit.h"

namespace velcor::sim {

// The replies a reply fault acts on.
struct ReplyTarget {
    enum class Kind : std::uint8_t { kNone, kIdentify, kBlock, kVerify, kAll };
    Kind kind = Kind::kNone;
    int block = -1;  // kBlock: the block index 0..13

    bool Active() const { return kind != Kind::kNone; }
    // A reply of kind `reply` (kIdentify, kBlock or kVerify); `block` is the
    // block index of a block reply (-1 when the request had none).
    bool Matches(Kind reply, int replyBlock) const {
        if (kind == Kind::kAll) return true;
        if (kind != reply) return false;
        return kind != Kind::kBlock || block == replyBlock;
    }
};

struct BootloaderFaults {
    bool silent = false;            // answers nothing at all
    int identifyLimit = -1;         // answers only the first N identify requests (-1: all)
    bool noDevice = false;          // identify reply with n = 0 ("no device")
    int silentBlock = -1;           // block k is never acknowledged
    int badCheckBlock = -1;         // the reply to block k carries a wrong check value
    int failBlock = -1;             // block k is refused with failStatus, flash untouched
    std::uint8_t failStatus = 0x49;
    bool silentVerify = false;      // verify is never answered
    bool wrongSums = false;         // verify reports check values that do not match the flash
    int verifyStatus = -1;          // verify answered with this failure status
    int wrongSumCopy = -1;          // verify: only the check word at this offset (8, 10, 24, 26) is wrong

    // Damaged replies.
    ReplyTarget badEscape;          // an escape byte followed by a byte that is no escape code
    ReplyTarget shortReply;         // the reply packet cut to shortBytes
    std::size_t shortBytes = 0;     // 0: one byte short
    ReplyTarget zeroLength;         // length field (bytes 6 and 7) 0; the check value covers it
    // Replies that reach the line late or in pieces.
    ReplyTarget slowReply;          // the reply goes out slowMs late
    std::uint32_t slowMs = 0;
    ReplyTarget splitReply;         // the reply frame goes out in splitPieces writes, splitGapMs apart
    int splitPieces = 3;
    std::uint32_t splitGapMs = 1;
};

struct BootloaderConfig {
    std::string name = "Velcor200EFM V3";
    std::uint8_t hardware = 0x36;
    BootloaderFaults faults;
};

struct BootloaderStats {
    std::uint32_t identifyRequests = 0;
    std::uint32_t blocksAccepted = 0;
    std::uint32_t blocksRefused = 0;
    std::uint32_t verifyRequests = 0;
    std::uint32_t frameErrors = 0;     // bad escapes, over-long frames
    std::uint32_t trailerErrors = 0;   // frames without exactly four 0xFF after them
    std::uint32_t blocksOutOfOrder = 0;
};

// Status bytes the boot loader answers with.
inline constexpr std::uint8_t kBlStatusOk = 0x00;
inline constexpr std::uint8_t kBlStatusBadCheck = 0x23;
inline constexpr std::uint8_t kBlStatusBadLength = 0x25;
inline constexpr std::uint8_t kBlStatusBadFormat = 0x27;
inline constexpr std::uint8_t kBlStatusBadCommand = 0x29;
inline constexpr std::uint8_t kBlStatusBadDataLength = 0x2B;
inline constexpr std::uint8_t kBlStatusUnknownCommand = 0x47;

class BootloaderUnit {
public:
    static constexpr std::size_t kFlashBytes = bootloader::kImageBytes;
    static constexpr std::size_t kIdentifyReplyBytes = 27 + 38;
    static constexpr std::size_t kBlockReplyBytes = 11;
    static constexpr std::size_t kVerifyReplyBytes = 30;

    BootloaderUnit(BootloaderConfig config, UnitOutput& output);

    // Bytes from the tool. `data` is one burst: what arrived together before
    // the line went quiet, in any chunking of the tool's frames. Frames are
    // cut at 0xC0 and unescaped; bytes between frames are skipped. A "frame"
    // of nothing but 0xFF bytes is the gap between two frames whose
    // delimiter was lost, so the 0xC0 after it opens a frame: the boot loader
    // finds its way back into step after a damaged or cut frame.
    // A frame is taken when its fourth 0xFF ends the burst or the next frame
    // starts right after it; a fifth 0xFF, or any other byte before the
    // next frame, refuses it.
    void OnBytes(const std::uint8_t* data, std::size_t count);
    // The line has been quiet since the last burst: a frame whose trailer
    // has fewer than four 0xFF is refused.
    void OnLineQuiet();
    // One decoded packet whose frame was well formed.
    void OnFrame(const std::uint8_t* packet, std::size_t length);

    // Replies held back by a timing fault are scheduled from the time given
    // here (milliseconds on any steady clock; 0 until set).
    void SetTime(std::uint64_t nowMs) { now_ = nowMs; }
    // Hands the first held-back piece to the output when it is due at
    // nowMs; true when it did. Each piece is one write of its own.
    bool ReleaseNext(std::uint64_t nowMs);
    // When the next held-back piece is due; empty when none waits.
    std::optional<std::uint64_t> NextDue() const;

    // The flash region (erased: 0xFF).
    const std::uint8_t* Flash() const { return flash_.data(); }
    void LoadFlash(const std::uint8_t* bytes);
    std::uint16_t CheckSum1() const;
    std::uint16_t CheckSum2() const;
    const BootloaderStats& Stats() const { return stats_; }
    // Counts every change of the flash (for writers of image files).
    std::uint32_t FlashGeneration() const { return generation_; }

private:
    enum class CutState : std::uint8_t { kHunting, kInFrame, kEscape, kDiscard, kTrailer };

    void OpenFrame();
    void TakeFrame();
    void RefuseFrame();
    void HandleIdentify();
    void HandleProgramBlock(const std::uint8_t* p, std::size_t n);
    void HandleVerify(const std::uint8_t* p, std::size_t n);
    void SendBlockReply(const std::uint8_t* request, std::size_t n, std::uint8_t status, bool damageCheck, int block);
    void SendVerifyFailure(const std::uint8_t* request, std::size_t n, std::uint8_t status);
    // Applies the reply faults for a reply of `kind`, adds the check value
    // (withCheck: over bytes 0 to n - 3, into the last two) and frames it.
    void Reply(ReplyTarget::Kind kind, int block, std::uint8_t* packet, std::size_t n, bool withCheck,
               bool damageCheck = false);
    void Emit(ReplyTarget::Kind kind, int block, const std::uint8_t* frame, std::size_t n);

    struct HeldPiece {
        std::uint64_t due;
        std::vector<std::uint8_t> bytes;
    };

    BootloaderConfig config_;
    UnitOutput& output_;
    CutState cut_ = CutState::kHunting;
    bool onlyFill_ = true;  // every byte of the frame so far is 0xFF
    std::size_t received_ = 0;
    std::size_t trailer_ = 0;  // 0xFF bytes after the closing 0xC0
    int lastBlock_ = -1;       // index of the last block taken (-1: none since start)
    std::array<std::uint8_t, 8192> receive_{};
    std::array<std::uint8_t, kFlashBytes> flash_{};
    std::array<std::uint8_t, 8 + bootloader::kBlockBytes> block_{};
    std::array<std::uint8_t, 2 * 512 + 16> frame_{};
    std::deque<HeldPiece> held_;
    std::uint64_t now_ = 0;
    BootloaderStats stats_;
    std::uint32_t generation_ = 0;
};

}  // namespace velcor::sim
