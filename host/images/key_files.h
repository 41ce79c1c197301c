// Secure-boot material of Series-2 parts: the 256-byte key area, the three
// key token files (AES boot-loader key, public signing key, public command
// key), the MCU-flag JSON file and the bits the loaded material sets in the
// settings header.
//
// Everything here works on plain bytes and values and reports back as data:
// the boxes the operator must see, the log lines to write, the flags to set.
// The caller owns the job state and shows, logs and stores the results.
//
// Key area (256 bytes, 0xFF after start-up and after the chip-settings reset):
//   0-31    public signing key X      32-63   public signing key Y
//   64-95   public command key X      96-127  public command key Y
//   128...  AES key (AesKeyLength bytes)
//   160-183 settings bytes (cleared by the settings collection; 162 = KeyFlagBits)
//   200-201 check bytes: negated 16-bit sum of bytes 0-199, little-endian
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velcor {

// --- what the readers hand back --------------------------------------------------

// A modal box for the operator: Information for a refused request (OK
// button), Error for a problem with a file's content.
enum class BoxKind : std::uint8_t { Information, Error };
struct OperatorBox {
    BoxKind kind = BoxKind::Error;
    std::string text;
    bool operator==(const OperatorBox&) const = default;
};

// One line for the message log: stamped lines go through LogLine (time
// stamp), the others through MemoLine (as they stand).
struct LogEntry {
    bool stamped = false;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};

// --- key area layout ---------------------------------------------------------------
inline constexpr std::uint8_t kSignKeyStart = 0;
inline constexpr std::uint8_t kCommandKeyStart = 64;
inline constexpr std::uint8_t kAesKeyStart = 128;
inline constexpr std::size_t kKeyAreaBytes = 256;
inline constexpr std::size_t kKeySettingsFirst = 160;
inline constexpr std::size_t kKeySettingsLast = 183;
inline constexpr std::size_t kKeyFlagByte = 162;
inline constexpr std::size_t kKeyCheckLow = 200;   // check bytes 200 (low) and 201 (high)
inline constexpr std::size_t kKeyCheckedBytes = 200;  // bytes 0-199 are summed

// KeyAreaCheck: stores the check bytes: byte 200/201 = 0x10000 - (sum of bytes 0-199) in 16 bits.
void KeyAreaCheck(std::uint8_t* keyArea);

// --- key token files ------------------------------------------------------------------
inline constexpr std::string_view kAesKeyToken = "TOKEN_MFG_SECURE_BOOTLOADER_KEY";
inline constexpr std::string_view kPublicKeyToken = "MFG_SIGNED_BOOTLOADER_KEY";
inline constexpr const char* kKeyErrorText = "Key Error!";

enum class KeyFileKind : std::uint8_t { Aes, Sign, Command };

// The token a record line begins with and the first key-area position.
struct KeyFileFormat {
    std::string_view token;
    std::uint8_t start = 0;
    bool tracksAesLength = false;  // the AES reader keeps AesKeyLength
    std::uint8_t fieldBytes = 0;   // the key's field: 64 for a public key, 32 for the AES key
};
KeyFileFormat KeyFileFormatOf(KeyFileKind kind);

// The open dialog (OpenDialog2) each load menu item sets up before it runs.
struct KeyFileDialog {
    const char* menuItem;
    const char* caption;
    const char* filter;
    const char* defaultExtension;
    const char* title;
};
inline constexpr KeyFileDialog kLoadAesKeyDialog{"LoadEncryptKey1", "Load AES Key File", "All Key Files (*.TXT)|*.TXT",
                                                 "*.TXT", "加载AES Encryption Key"};
inline constexpr KeyFileDialog kLoadSignKeyDialog{"LoadSignPubKey1", "Load SignPub key File",
                                                  "All Key Files (*.TXT)|*.TXT", "*.TXT", "加载Pbulic Sign Key"};
inline constexpr KeyFileDialog kLoadCommandKeyDialog{"LoadSignComandkeyFile1", "Load SignComand key File",
                                                     "All Key Files (*.TXT)|*.TXT", "*.TXT", "加载Pbulic Command Key"};
inline constexpr KeyFileDialog kLoadMcuFlagsDialog{"LoadMcuFlagsJSON1", "Load McuFlags Json File",
                                                   "All JSON Files (*.Json)|*.Json", "*.json", "加载MCUFlags JSON File"};

struct KeyReadResult {
    // At least one record line: the caller sets the loaded flag of this kind.
    bool recordFound = false;
    // One "Key Error!" box per record line that held a character other than
    // a hex digit, " " or ":" after its first ":" (shown in file order).
    std::vector<OperatorBox> boxes;
    int bytesStored = 0;
    // The new AesKeyLength (8 bits) when the AES reader stored a byte;
    // nullopt leaves the job's value as it was.
    std::optional<std::uint8_t> aesKeyLength;
    std::uint8_t position = 0;  // where the next byte would have gone
    // The file held more bytes than the key's field: nothing was stored (the
    // key area is as it was) and `boxes` ends with the reason.
    bool tooLong = false;
};

// "The key file holds N bytes: the field of this key holds at most M."
std::string KeyTooLongText(int bytes, int fieldBytes);

// Reads key token lines one at a time into the key area. The position is 8
// bits wide and wraps within the area; nothing is cleared first.
class KeyFileReader {
public:
    KeyFileReader(const KeyFileFormat& format, std::uint8_t* keyArea);
    // One line of the file without its line break (a trailing CR is ignored).
    void line(std::string_view text);
    const KeyReadResult& result() const { return result_; }

private:
    void store(std::uint8_t value);
    KeyFileFormat format_;
    std::uint8_t* key_;
    KeyReadResult result_;
};

// A whole key file's bytes as the job takes them: the key's field is
// cleared (0xFF) and filled from the file, so no byte of an earlier key
// stays behind; a file without a record line changes nothing; a file
// holding more bytes than the field is refused whole (tooLong) and changes
// nothing. `scratch` is the reader's working copy of the area.
class KeyFieldLoad {
public:
    KeyFieldLoad(const KeyFileFormat& format, std::uint8_t* keyArea);
    void line(std::string_view text) { reader_.line(text); }
    // Stores the field into the key area (or refuses); the result of the load.
    KeyReadResult finish();

private:
    KeyFileFormat format_;
    std::uint8_t* key_;
    std::array<std::uint8_t, kKeyAreaBytes> scratch_{};
    KeyFileReader reader_;
};

// The reader over a whole text (lines end at LF or CR LF), as KeyFieldLoad.
KeyReadResult ReadKeyText(const KeyFileFormat& format, std::string_view text, std::uint8_t* keyArea);
KeyReadResult ReadKeyText(KeyFileKind kind, std::string_view text, std::uint8_t* keyArea);
// The reader over a file, as KeyFieldLoad. False with `error` set (the
// system's reason) when the file cannot be opened or read; nothing is stored
// then.
bool ReadKeyFile(KeyFileKind kind, const std::string& path, std::uint8_t* keyArea, KeyReadResult& result,
                 std::string& error);

// The plain log lines after a key file (whether or not it held a record):
//   AES:     the masked key line (AesKeyLogLine)
//   signing: "> Load PubKey X: " bytes 0-31, "> Load PubKey Y: " bytes 32-63
//   command: "> Load PubKey X: " bytes 64-95, "> Load PubKey Y: " bytes 96-127
// Public keys are shown whole as two upper-case hex digits per byte.
std::vector<std::string> KeyFileLogLines(KeyFileKind kind, const std::uint8_t* keyArea, std::uint8_t aesKeyLength);
// "> Load Encrypt Key are : " followed by a description of the AES key that
// does not reveal it: its length, its first and last byte and the first four
// bytes of its SHA-256, e.g. "16 bytes, first 2B, last 3C, SHA-256 1A2B3C4D"
// ("0 bytes" before any key byte was stored).
std::string AesKeyLogLine(const std::uint8_t* keyArea, std::uint8_t aesKeyLength);

// --- MCU-flag file ---------------------------------------------------------------------
// The five secure-boot options in SecureOptionFlags order (KeyFlagBits bits 0-4).
inline constexpr std::array<std::string_view, 5> kSecureOptionNames = {
    "SECURE_BOOT_ENABLE", "SECURE_BOOT_VERIFY_CERTIFICATE", "SECURE_BOOT_ANTI_ROLLBACK",
    "SECURE_BOOT_PAGE_LOCK_NARROW", "SECURE_BOOT_PAGE_LOCK_FULL"};
inline constexpr const char* kMcuFlagsHeadLine = "> Load MCU Flag Setting as Below: ";
inline constexpr const char* kNotMcuFlagsFileText = "请检查文件是否为芯片配置文件！";

struct McuFlagsResult {
    // Plain log lines: the head line, then "> " and the whole line for every option line.
    std::vector<std::string> lines;
    int optionLines = 0;
    // "请检查文件是否为芯片配置文件！" when the file held no option line.
    std::vector<OperatorBox> boxes;
};

// Reads the flag file line by line (no JSON parsing): the key of a line is
// the text between its first two double quotes; "mcu_flags" is skipped; one
// of the five option names sets that option to 1 when its value (after the
// key's closing quote, ":" and blanks skipped, up to the next "," or the end
// of the line) is exactly "true", else 0. Options not mentioned keep their
// values. The caller sets McuFlagsLoaded = 1 in every case.
McuFlagsResult ReadMcuFlagsText(std::string_view text, std::array<std::uint8_t, 5>& secureOptionFlags);
bool ReadMcuFlagsFile(const std::string& path, std::array<std::uint8_t, 5>& secureOptionFlags, McuFlagsResult& result,
                      std::string& error);

}  // namespace velcor
