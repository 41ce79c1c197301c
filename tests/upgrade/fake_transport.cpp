/*
 * Simulates the serial link and the boot loader for the upgrade tests. FakeTransport records each
 * call in `calls` and each write in `writes`, and keeps a receive queue of bytes stamped with the
 * clock time at which they become readable. FakeBootloader takes over the transport's onWrite, so
 * every Write runs OnFrame at once. OnFrame decodes the tool's frame, updates the counters,
 * `blocks` and `flash`, and queues a framed reply `replyDelayMs` later on the same clock. The free
 * functions build the reply packets and the framing that both sides use.
 */
#include "fake_transport.h"

#include <algorithm>
#include <cstring>

#include "common/bootloader_keys.h"
#include "common/crc_sum16.h"

namespace velcor::fwup::test {

namespace {

// Stores v low byte first: 0x57FF puts FF at `at` and 57 at `at + 1`. The caller must leave two
// bytes of room.
void PutWord(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t Word(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace

void FakeTransport::Deliver(const Bytes& bytes, std::uint64_t delayMs) {
    // Every byte of one call gets the same due time, so a reply becomes readable all at once. With
    // the default delay of 0 it is due immediately.
    const std::uint64_t at = clock_.NowMs() + delayMs;
    for (std::uint8_t b : bytes) queue_.push_back({at, b});
}

bool FakeTransport::ListDevices(std::vector<std::string>& names) {
    calls.push_back("List");
    names.insert(names.end(), devices.begin(), devices.end());
    return true;
}

bool FakeTransport::Open(const std::string& name) {
    calls.push_back("Open:" + name);
    // The attempt is logged before the check, so a refused name still shows in `calls`.
    const bool known = std::find(devices.begin(), devices.end(), name) != devices.end() || extraOpenable.count(name) != 0;
    if (!known || failAt == FailStep::kOpen) return false;
    open_ = true;
    openedName = name;
    // Bytes still queued from an earlier session are dropped on each successful open.
    queue_.clear();
    return true;
}

bool FakeTransport::SetupBuffers(std::uint32_t rx, std::uint32_t tx) {
    rxQueueSize = rx;
    txQueueSize = tx;
    // The sizes are recorded even when this step is set to fail.
    return failAt != FailStep::kSetupBuffers;
}

bool FakeTransport::SetTimeouts(const Timeouts& t) {
    timeouts = t;
    return failAt != FailStep::kTimeouts;
}

bool FakeTransport::GetLineSettings(LineSettings& s) {
    s = line;
    return failAt != FailStep::kGetLine;
}

bool FakeTransport::SetLineSettings(const LineSettings& s) {
    // Unlike the steps above, a failing set leaves `line` unchanged.
    if (failAt == FailStep::kSetLine) return false;
    line = s;
    return true;
}

bool FakeTransport::Purge(unsigned flags) {
    calls.push_back("Purge:" + std::to_string(flags));
    if (!open_ || failAt == FailStep::kPurge) return false;
    // Only a receive flag drops bytes, and only those already due. Replies still in flight survive
    // the purge and arrive later.
    if ((flags & (kPurgeRxAbort | kPurgeRxClear)) != 0) {
        const std::uint64_t now = clock_.NowMs();
        std::erase_if(queue_, [now](const Pending& p) { return p.at <= now; });
    }
    return true;
}

long FakeTransport::BytesWaiting() {
    if (!open_) return -1;
    const std::uint64_t now = clock_.NowMs();
    return static_cast<long>(std::count_if(queue_.begin(), queue_.end(), [now](const Pending& p) { return p.at <= now; }));
}

long FakeTransport::Read(std::uint8_t* buffer, std::size_t capacity) {
    if (!open_) return -1;
    const std::uint64_t now = clock_.NowMs();
    std::size_t n = 0;
    // Stops at the first byte not yet due. With a 3 ms reply delay, a Read in the same millisecond
    // as the write returns 0.
    while (n < capacity && !queue_.empty() && queue_.front().at <= now) {
        buffer[n++] = queue_.front().byte;
        queue_.pop_front();
    }
    return static_cast<long>(n);
}

std::size_t FakeTransport::Write(const std::uint8_t* bytes, std::size_t count) {
    if (!open_) return 0;
    // A write to a closed port returns 0 and is neither logged nor passed on.
    calls.push_back("Write");
    writes.emplace_back(bytes, bytes + count);
    // The boot loader queues its reply inside this call, before Write returns.
    if (onWrite) onWrite(writes.back());
    return count;
}

void FakeTransport::Close() {
    calls.push_back("Close");
    open_ = false;
    queue_.clear();
}

// Escapes C0 as DB DC and DB as DB DD between two C0 bytes, then appends four FF. For example, {01
// C0 DB} becomes C0 01 DB DC DB DD C0 FF FF FF FF.
Bytes UnitFrame(const Bytes& packet) {
    Bytes f{0xC0};
    for (std::uint8_t b : packet) {
        if (b == 0xC0) {
            f.push_back(0xDB);
            f.push_back(0xDC);
        } else if (b == 0xDB) {
            f.push_back(0xDB);
            f.push_back(0xDD);
        } else {
            f.push_back(b);
        }
    }
    f.push_back(0xC0);
    f.insert(f.end(), 4, 0xFF);
    return f;
}

Bytes UnitDecode(const Bytes& frame) {
    Bytes p;
    if (frame.size() < 2 || frame[0] != 0xC0) return {};
    for (std::size_t i = 1; i < frame.size(); ++i) {
        const std::uint8_t b = frame[i];
        // The first unescaped C0 after the start ends the packet, and anything after it, such as
        // trailing FF bytes, is ignored. C0 C0 yields an empty packet, the same result as a bad
        // frame.
        if (b == 0xC0) return p;
        if (b == 0xDB) {
            // A DB as the last byte, or a DB followed by anything but DC or DD, rejects the whole
            // frame.
            if (++i >= frame.size()) return {};
            if (frame[i] == 0xDC) {
                p.push_back(0xC0);
            } else if (frame[i] == 0xDD) {
                p.push_back(0xDB);
            } else {
                return {};
            }
        } else {
            p.push_back(b);
        }
    }
    return {};
}

Bytes IdentifyReply(const std::string& name, std::uint8_t n) {
    // At least 65 bytes, and longer when the name would run past the end. A 15-byte name gives 65
    // bytes with 14 in byte 3.
    Bytes r(std::max<std::size_t>(65, 27 + name.size()), 0);
    r[0] = 0xA3;
    r[1] = 0xA5;
    r[2] = 0x35;
    // 0xFF means the name length minus one. Any other value is written as given, even if it
    // disagrees with the name.
    r[3] = n == 0xFF ? static_cast<std::uint8_t>(name.size() - 1) : n;
    r[23] = 0x36;
    std::memcpy(r.data() + 27, name.data(), name.size());
    return r;
}

Bytes BlockReply(std::uint16_t address, std::uint8_t index, std::uint8_t status) {
    Bytes r(11, 0);
    r[0] = 0xB7;
    PutWord(r, 1, address);
    r[3] = index;
    r[4] = 14;
    r[5] = 0x0F;
    PutWord(r, 6, 1);
    r[8] = status;
    // The check value covers bytes 0 through 8 and sits low byte first in bytes 9 and 10.
    PutWord(r, 9, CrcSum16(r.data(), 0, 8));
    return r;
}

Bytes VerifyReply(std::uint16_t w8, std::uint16_t w10, std::uint16_t w24, std::uint16_t w26) {
    Bytes r(30, 0);
    r[0] = 0xBA;
    PutWord(r, 1, 0x57FF);
    PutWord(r, 6, 20);
    PutWord(r, 8, w8);
    PutWord(r, 10, w10);
    PutWord(r, 24, w24);
    PutWord(r, 26, w26);
    // The check value covers bytes 0 through 27 and is stored in bytes 28 and 29. Bytes 3 to 5 and
    // 12 to 23 stay zero.
    PutWord(r, 28, CrcSum16(r.data(), 0, 27));
    return r;
}

Bytes PatternImage(std::uint8_t seed) {
    Bytes img(bootloader::kImageBytes);
    // Byte i is (7i + i/256 + seed) mod 256. Because 7 is odd, every 256 consecutive bytes hold
    // each value once. For example, i = 0 gives seed and i = 1 gives seed + 7.
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + seed);
    return img;
}

// Flash starts erased, all 0xFF. The lambda captures this, so the boot loader must stay alive
// while the transport is written to.
FakeBootloader::FakeBootloader(FakeTransport& transport) : flash(bootloader::kImageBytes, 0xFF), transport_(transport) {
    transport_.onWrite = [this](const Bytes& frame) { OnFrame(frame); };
}

void FakeBootloader::OnFrame(const Bytes& frame) {
    const Bytes p = UnitDecode(frame);
    // Only this exact three-byte packet counts as an identify request. It is counted before the
    // answer limit is checked, so ignored requests still show in identifyRequests.
    if (p == Bytes{0xA3, 0xA5, 0x35}) {
        ++identifyRequests;
        // With identifyAnswers = 1 the first request is answered and every later one is ignored.
        // With 0 none are answered, and -1 skips the limit.
        if (identifyAnswers >= 0 && identifyRequests > identifyAnswers) return;
        transport_.Deliver(UnitFrame(IdentifyReply(name, identifyN)), replyDelayMs);
        return;
    }
    // The 2058 bytes are an 8-byte head, 2048 data bytes from offset 8, and a check value at 2056.
    // checkOk records whether that value matches CrcSum16 over bytes 0 through 2055.
    if (p.size() == 2058 && p[0] == 0xB7) {
        Block b{Word(p, 1), p[3], p[4], p[5], Word(p, 6), CrcSum16(p.data(), 0, 2055) == Word(p, 2056)};
        // The block is recorded before the silent and fail checks, so unanswered and refused
        // blocks still appear in `blocks`.
        blocks.push_back(b);
        if (static_cast<int>(b.index) == silentBlock) return;
        std::uint8_t status = 0;
        // A refused block is not written to flash. An index of 14 or more gets status 0 but is not
        // stored either.
        if (static_cast<int>(b.index) == failBlock) {
            status = failStatus;
        } else if (b.index < 14) {
            // Undo the scrambling from the unit's side.
            const std::uint8_t k = b.index;
            const std::uint8_t key1 = static_cast<std::uint8_t>((bootloader::kBlockKeyTable[k] & 0xFE) ^ bootloader::kScrambleConstant1);
            const std::uint8_t key2 = static_cast<std::uint8_t>(bootloader::kBlockKeyTable[k + 1] ^ bootloader::kScrambleConstant1);
            for (std::size_t i = 0; i < 2048; ++i) {
                const std::uint8_t x = (i % 2 == 0) ? static_cast<std::uint8_t>(key1 ^ bootloader::kScrambleConstant2)
                                                    : static_cast<std::uint8_t>(key2 ^ bootloader::kScrambleConstant1);
                // Even data bytes are XORed with key1 ^ constant 2 and odd bytes with key2 ^
                // constant 1. Block k fills flash bytes k·2048 to k·2048 + 2047, so indices 0 to
                // 13 cover the whole 28,672-byte flash.
                flash[k * 2048u + i] = static_cast<std::uint8_t>(p[8 + i] ^ x);
            }
        }
        Bytes reply = BlockReply(b.address, b.index, status);
        // The low byte of the check value is flipped after it is computed, so the reply fails its
        // check even though the block was stored.
        if (static_cast<int>(b.index) == badCheckBlock) reply[9] ^= 0x5A;
        transport_.Deliver(UnitFrame(reply), replyDelayMs);
        return;
    }
    if (p.size() == 10 && p[0] == 0xBA) {
        ++verifyRequests;
        if (silentVerify) return;
        std::uint32_t sum = 0;
        for (std::uint8_t b : flash) sum += b;
        const std::uint16_t cs1 = CrcSum16Span(flash.data(), flash.size());
        const std::uint16_t cs2 = static_cast<std::uint16_t>(sum);
        const auto& w = verifyWords;
        // The overrides apply only with exactly four words. Otherwise the reply carries the
        // flash's own values in the order cs2, cs1, cs1, cs2.
        const Bytes r = w.size() == 4 ? VerifyReply(w[0], w[1], w[2], w[3]) : VerifyReply(cs2, cs1, cs1, cs2);
        transport_.Deliver(UnitFrame(r), replyDelayMs);
    }
}

}  // namespace velcor::fwup::test
