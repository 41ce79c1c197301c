// Readers of Intel HEX, Motorola S-record and raw binary object files, and
// the raw binary writer. They store straight into the image buffers: a data
// address a goes to destination offset a - base, information-block addresses
// (0x0FE00000 and up) go to the information image, and nothing is ever
// stored outside a buffer (data beyond a window is dropped).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/input_file.h"

namespace velcor {

// Where a reader stores what it reads.
struct ReadTarget {
    std::uint32_t base = 0;
    std::uint8_t* dest = nullptr;
    std::uint32_t destWindow = 0;  // bytes usable from dest[0]
    std::uint8_t* info = nullptr;  // the information image (kInfoImageSize bytes)
};

// Line error codes: 1 wrong start character, 2 S-record type not accepted,
// 3 extended address record with a non-zero address field, 4 check sum (or a
// line shorter than its length field), 5 HEX record type above 5.
enum LineResult : int { kLineOk = 0, kLineStart = 1, kLineType = 2, kLineAddressField = 3, kLineCheck = 4, kLineRecordType = 5 };

// Asked for each damaged line; true goes on with the next line (OK), false
// ends the read (Abort).
using LineErrorHandler = std::function<bool(int line, int code)>;

struct ReadResult {
    bool opened = true;      // false: the file could not be opened (nothing read)
    bool ioError = false;    // a read failed part-way; what was read stays stored
    std::string error;       // the reason, for the operator
    bool aborted = false;    // the operator chose Abort on a damaged line
    int damagedLines = 0;
    int lastDamagedLine = 0;
    int lastDamagedCode = 0;
    bool ok() const { return opened && !ioError; }
};

// Reads an Intel HEX file, line by line (a line ends at LF, CR LF or a lone
// CR; the CR is never read as a digit). Stops at ":00000001FF" or ":00FFFF0101"; `sum`
// receives every stored byte; `start` and `end` receive the lowest and highest
// main-window data addresses after each parsed line (0xFFFFFFFF and 0 when no
// data record moved them).
ReadResult ReadIntelHex(const std::string& path, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                        std::uint32_t& end, const LineErrorHandler& onLineError,
                        InputKind kind = InputKind::ObjectFile);
// Reads a Motorola S-record file (S1, S2, S3 data; S0, S5, S7, S8, S9 ignored).
ReadResult ReadSRecord(const std::string& path, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                       std::uint32_t& end, const LineErrorHandler& onLineError,
                       InputKind kind = InputKind::ObjectFile);

// The same readers over text in memory (the file readers' line handling).
ReadResult ParseIntelHex(std::string_view text, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                         std::uint32_t& end, const LineErrorHandler& onLineError);
ReadResult ParseSRecord(std::string_view text, const ReadTarget& target, std::uint32_t& sum, std::uint32_t& start,
                        std::uint32_t& end, const LineErrorHandler& onLineError);

// Reads a binary file into dest (capacity bytes): at most kBinaryReadLimit
// bytes of the file are read, and of those only what fits is stored.
// end = length read - 1; sum receives every byte read, stored or not.
ReadResult ReadBinary(const std::string& path, std::uint8_t* dest, std::uint32_t capacity, std::uint32_t& end,
                      std::uint32_t& sum, InputKind kind = InputKind::ObjectFile);

// Creates or replaces the file with buffer[first..last] (an empty file when
// last is below first), whole or not at all: false with `error` set when the
// file cannot be written, and then an old file of that name is unchanged.
bool WriteBinary(const std::string& path, const std::uint8_t* buffer, std::int64_t first, std::int64_t last,
                 std::string& error);

// True when the file can be opened for reading; otherwise `error` tells why.
// Every reader here opens through InputFile (common/input_file.h): only
// regular files under the kind's size limit are read; a pipe, a device or a
// folder is refused at once, without waiting on it.
bool CanOpenForReading(const std::string& path, std::string& error, InputKind kind = InputKind::ObjectFile);

}  // namespace velcor
