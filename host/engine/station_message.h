// Messages of the scanning station (four-channel barcode mode, dialog
// TBarCodPrgFrmX4): the station sends the codes for C1..C4 over TCP as a small
// JSON text,
//   {"datas": [ {"KeyName": "SN1", "KeyValue": "code"}, {"KeyName": "SN2", ...} ]}
// and the host keeps one code per channel.
//
// ParseStationMessage reads one message with the station's token rules (a
// value ends at its first comma, "]" or "}"; a value not in double quotes is
// not read; KeyName and KeyValue in either order; only SN1..SN4 count).
// StationReceiver handles what the TCP client hands over. A message is read
// up to its closing "]": one that TCP split across segments is put back
// together (at most 8191 bytes, the client's receive buffer, and for at most
// half a second), and messages that arrived together are read one by one.
// Text with neither "{" nor "[" is read as it came. Each message resets C1..C4 and
// prints the dialog's lines.
//
// Plain C++: the dialog turns the result into barcode states and memo lines.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velcor {

// Channels that can receive a station code: C1..C4.
inline constexpr std::size_t kStationChannels = 4;
// The TCP client's receive buffer: a chunk never holds more.
inline constexpr std::size_t kStationChunkMax = 8191;

// The codes one message gives: per channel C1..C4 the valid code (barcode
// state 1) or none (barcode state 0).
struct StationCodes {
    std::array<std::optional<std::string>, kStationChannels> code;
    int valid = 0;  // number of entries with a valid code (an entry repeated counts again)
};

// Parses message text M (bytes taken as characters, one byte each) with the
// expected code length L (the dialog's SpinEditLEN):
//  1. Go to the first "[" of M; none: no codes.
//  2. Each entry runs from the next "{" up to and including the next "}" or
//     "]" (or the end of M). Inside it a token starts after a double quote
//     and ends before the next double quote, comma, "]" or "}" (the end
//     character is consumed). The token after "KeyName" is the name N, the
//     token after "KeyValue" the value V (exact, case-sensitive); reading
//     stops when both are known.
//  3. N = "SN1".."SN4" picks C1..C4; other names and entries without a name
//     are ignored. V of exactly L characters is that channel's code; any
//     other V clears the channel.
StationCodes ParseStationMessage(std::string_view message, std::size_t expectedLength);

// What one received chunk gives the dialog.
struct StationChunkReport {
    std::size_t length = 0;          // bytes in the chunk
    // The lines of MemInfDP after it has been emptied, in order:
    //   "> Received Data in %d Bytes!", "> " + the message text, then for
    //   C1..C4 "> C%d Received SN Code is %s" or "> C%d Current SN Code is invalid!".
    // A zero-length chunk gives only the first line.
    std::vector<std::string> lines;
    bool parsed = false;             // false for a zero-length chunk: C1..C4 keep their state
    StationCodes codes;              // when parsed: the new codes of C1..C4 (all others reset)
};

class StationReceiver {
public:
    using ChunkSink = std::function<void(const StationChunkReport&)>;

    // Handles one chunk and returns what the dialog shows afterwards; the
    // report stays valid until the next call. More than kStationChunkMax
    // bytes arrive as several chunks (see Feed): each empties the memo and
    // resets C1..C4, so the report is that of the last one.
    const StationChunkReport& HandleChunk(const std::uint8_t* data, std::size_t count, std::size_t expectedLength);

    // Handles whatever the socket returned in one read: cut into chunks of
    // at most kStationChunkMax bytes, each handled on its own and passed to
    // sink in order. A zero-length read is one zero-length chunk.
    // A message is cut after its closing "]" (and the "}" that follows it);
    // one whose "]" has not come yet is held until it does, until the held
    // text reaches kStationChunkMax bytes, or until Tick has been called
    // kHeldTicks times, and is then read as it is.
    void Feed(const std::uint8_t* data, std::size_t count, std::size_t expectedLength, const ChunkSink& sink);
    // The dialog's 50 ms timer: a message held too long is read as it is.
    void Tick(std::size_t expectedLength, const ChunkSink& sink);
    static constexpr int kHeldTicks = 10;
    bool holding() const { return !held_.empty(); }

private:
    void FlushHeld(std::size_t expectedLength, const ChunkSink& sink);

    StationChunkReport report_;  // reused: its storage is bounded by one chunk
    std::string held_;           // a message whose "]" has not arrived (at most kStationChunkMax)
    int heldTicks_ = 0;
    bool afterMessage_ = false;  // the last message ended at its "]": its "}" may follow alone
};

}  // namespace velcor
