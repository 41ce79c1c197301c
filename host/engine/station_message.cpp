/*
 * Turns the bytes the scanning station's TCP client delivers into per-channel codes and the
 * dialog's memo lines. Feed cuts each socket read into chunks that hold at most one message. A
 * message whose "]" has not arrived waits in held_ until the rest comes, the held text fills the
 * bound, or Tick expires it. Every path ends in HandleChunk, which rebuilds the single reused
 * report_ and calls ParseStationMessage, and that walks the entries with ReadEntry. afterMessage_
 * carries across reads so that a message's trailing "}" and blanks, arriving alone, are dropped
 * rather than read as a message of their own.
 */
#include "station_message.h"

#include <algorithm>

namespace velcor {

namespace {

// A token ends at the first of these. The closing double quote of a quoted token is one of them,
// so the next search for a quote starts past it.
constexpr std::string_view kTokenEnd = "\",]}";
constexpr std::string_view kEntryEnd = "}]";

// C1..C4 for SN1..SN4, -1 for any other name.
int ChannelOfName(std::string_view name) {
    // Only these exact three characters count: "SN5", "sn1" or "SN10" give -1.
    if (name.size() == 3 && name[0] == 'S' && name[1] == 'N' && name[2] >= '1' && name[2] <= '4') return name[2] - '1';
    return -1;
}

// Reads the name and the value of one entry (the text from its "{" to its
// closing "}" or "]").
void ReadEntry(std::string_view entry, std::optional<std::string_view>& name, std::optional<std::string_view>& value) {
    enum class Next { Other, Name, Value } next = Next::Other;
    std::size_t pos = 0;
    // Each pass reads the token after the next double quote. Example: {"KeyName": "SN2",
    // "KeyValue": "AB"} gives the tokens KeyName, SN2, KeyValue and AB; the state set by KeyName
    // makes SN2 the name, and the loop stops once AB fills the value.
    while (!(name && value)) {
        const std::size_t quote = entry.find('"', pos);
        // With no further quote, whatever is still unknown stays nullopt, as for an unquoted value
        // after KeyValue.
        if (quote == std::string_view::npos) return;
        const std::size_t start = quote + 1;
        // A token that runs to the end of the entry has no end character; min turns npos into the
        // entry size.
        const std::size_t stop = std::min(entry.find_first_of(kTokenEnd, start), entry.size());
        const std::string_view token = entry.substr(start, stop - start);
        pos = stop + 1;  // the end character is consumed
        switch (next) {
        case Next::Name:
            name = token;
            next = Next::Other;
            break;
        case Next::Value:
            value = token;
            next = Next::Other;
            break;
        case Next::Other:
            if (token == "KeyName") {
                next = Next::Name;
            } else if (token == "KeyValue") {
                next = Next::Value;
            }
            break;
        }
        // A token that ran to the entry's end leaves nothing more to read.
        if (pos >= entry.size()) break;
    }
}

void AppendDecimal(std::string& out, std::size_t value) { out += std::to_string(value); }

}  // namespace

StationCodes ParseStationMessage(std::string_view message, std::size_t expectedLength) {
    StationCodes out;
    // Text before the first "[" is never read, so the "{" of the outer object does not open an
    // entry.
    std::size_t pos = message.find('[');
    if (pos == std::string_view::npos) return out;
    while (pos < message.size()) {
        const std::size_t open = message.find('{', pos);
        if (open == std::string_view::npos) break;
        // An entry also ends at "]", so the list's closing "]" ends the last entry even without
        // its "}".
        const std::size_t close = message.find_first_of(kEntryEnd, open + 1);
        const std::size_t end = close == std::string_view::npos ? message.size() : close + 1;
        const std::string_view entry = message.substr(open, end - open);
        pos = end;

        std::optional<std::string_view> name, value;
        ReadEntry(entry, name, value);
        // An entry without a name leaves every channel as it was. A later entry for the same
        // channel overrides an earlier one.
        if (!name) continue;
        const int channel = ChannelOfName(*name);
        if (channel < 0) continue;
        auto& code = out.code[static_cast<std::size_t>(channel)];
        // A code has the expected length, and at least one character.
        if (value && !value->empty() && value->size() == expectedLength) {
            code = std::string(*value);
            ++out.valid;
        } else {
            // A missing or wrong-length value clears the channel, even when an earlier entry gave
            // it a code.
            code.reset();
        }
    }
    return out;
}

const StationChunkReport& StationReceiver::HandleChunk(const std::uint8_t* data, std::size_t count,
                                                       std::size_t expectedLength) {
    // More than the client's buffer arrives as several chunks; each one
    // replaces what the one before showed.
    while (count > kStationChunkMax) {
        // Each recursive call handles exactly kStationChunkMax bytes and so never loops again.
        // Example: 20000 bytes give slices of 8191 and 8191, and the last 3618 bytes are handled
        // below.
        HandleChunk(data, kStationChunkMax, expectedLength);
        data += kStationChunkMax;
        count -= kStationChunkMax;
    }
    // Every field is reset first, so nothing from the previous chunk carries into this one.
    StationChunkReport& r = report_;
    r.length = count;
    r.lines.clear();
    r.parsed = false;
    r.codes = StationCodes{};

    std::string line = "> Received Data in ";
    AppendDecimal(line, count);
    line += " Bytes!";
    r.lines.push_back(std::move(line));
    // A zero-length chunk stops after the byte count, with parsed false and no codes.
    if (count == 0) return r;

    // The message text: the bytes as characters, one byte each.
    const std::string_view text(reinterpret_cast<const char*>(data), count);
    line.assign("> ");
    line.append(text);
    r.lines.push_back(std::move(line));

    r.parsed = true;
    r.codes = ParseStationMessage(text, expectedLength);
    for (std::size_t c = 0; c < kStationChannels; ++c) {
        line.assign("> C");
        AppendDecimal(line, c + 1);
        if (r.codes.code[c]) {
            line += " Received SN Code is ";
            line += *r.codes.code[c];
        } else {
            line += " Current SN Code is invalid!";
        }
        r.lines.push_back(std::move(line));
    }
    return r;
}

namespace {

// These are the bytes that may follow a message's "]": its outer "}" and whitespace.
bool IsTail(std::uint8_t b) { return b == '}' || b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// Where a message that holds its "]" at `close` ends: after the "]" and the
// blanks and "}" that follow it in `data`.
std::size_t MessageEnd(const std::uint8_t* data, std::size_t count, std::size_t close) {
    // Example: with data "...]}\r\n{" and close at 10, bytes 11 to 13 are skipped and the message
    // ends at 14, the next "{".
    std::size_t end = close + 1;
    while (end < count && IsTail(data[end])) ++end;
    return end;
}

// Returning nullptr instead of the end pointer lets callers test for a miss without keeping the
// range end.
const std::uint8_t* Find(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t what) {
    const auto* at = std::find(from, to, what);
    return at == to ? nullptr : at;
}

}  // namespace

void StationReceiver::FlushHeld(std::size_t expectedLength, const ChunkSink& sink) {
    if (held_.empty()) return;
    // The held text is read as one chunk. held_ is cleared only after sink returns; the report
    // holds copies of the text.
    sink(HandleChunk(reinterpret_cast<const std::uint8_t*>(held_.data()), held_.size(), expectedLength));
    held_.clear();
    heldTicks_ = 0;
}

void StationReceiver::Tick(std::size_t expectedLength, const ChunkSink& sink) {
    if (held_.empty()) return;
    // This counts only while something is held. With kHeldTicks at 10 and a 50 ms timer, the
    // message is read after about half a second.
    if (++heldTicks_ >= kHeldTicks) FlushHeld(expectedLength, sink);
}

void StationReceiver::Feed(const std::uint8_t* data, std::size_t count, std::size_t expectedLength,
                           const ChunkSink& sink) {
    if (count == 0) {
        // A zero-length read while a message is held is dropped, so the held text is neither lost
        // nor read early.
        if (held_.empty()) sink(HandleChunk(data, 0, expectedLength));
        return;
    }
    // Reserving the bound once keeps later appends to held_ from reallocating.
    if (held_.capacity() < kStationChunkMax) held_.reserve(kStationChunkMax);
    const std::uint8_t* end = data + count;
    while (data < end) {
        const auto left = static_cast<std::size_t>(end - data);
        if (!held_.empty()) {
            // The rest of a held message: up to its "]", within the bound.
            const std::size_t room = kStationChunkMax - held_.size();
            const std::uint8_t* close = Find(data, data + std::min(left, room), ']');
            // The take ends after the "]" and its tail; any bytes after that start a new pass of
            // the loop.
            const std::size_t take = close != nullptr ? MessageEnd(data, std::min(left, room), static_cast<std::size_t>(close - data))
                                                      : std::min(left, room);
            held_.append(reinterpret_cast<const char*>(data), take);
            data += take;
            afterMessage_ = close != nullptr;
            // Without a "]" and below the bound, the text stays held for the next read or for
            // Tick.
            if (close != nullptr || held_.size() >= kStationChunkMax) FlushHeld(expectedLength, sink);
            continue;
        }
        if (afterMessage_) {
            // The "}" and blanks of the message before, split off: not a message.
            while (data < end && IsTail(*data)) ++data;
            if (data == end) return;
            afterMessage_ = false;
            continue;
        }
        const std::size_t n = std::min(left, kStationChunkMax);
        const std::uint8_t* open = Find(data, data + n, '[');
        // A "{" without a "[" is not read yet, since it can be the opening of the station's object
        // before its list arrives.
        if (open == nullptr && Find(data, data + n, '{') == nullptr) {
            // No message start: read as it came.
            sink(HandleChunk(data, n, expectedLength));
            data += n;
            continue;
        }
        const std::uint8_t* close = open == nullptr ? nullptr : Find(open + 1, data + n, ']');
        if (close != nullptr) {
            // Bytes before the "[", such as {"datas": , go into the same chunk as the message.
            const std::size_t take = MessageEnd(data, n, static_cast<std::size_t>(close - data));
            sink(HandleChunk(data, take, expectedLength));
            data += take;
            afterMessage_ = true;
            continue;
        }
        if (n == kStationChunkMax) {
            // A full buffer without its "]": read as it is.
            sink(HandleChunk(data, n, expectedLength));
            data += n;
            continue;
        }
        // The "]" has not come yet: held for the next segment.
        held_.assign(reinterpret_cast<const char*>(data), n);
        heldTicks_ = 0;
        data += n;
    }
}

}  // namespace velcor
