// JSON lines without Qt, for the commands that run on the core alone (parts,
// chip, image, save-project, project-info): one object a line, written and
// flushed as it happens. The commands with units use json_events.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velcor::cli {

// A value already rendered as JSON text. Strings are quoted when the value is built, and booleans
// and integers are printed directly, so an object only has to join these texts.
class JsonValue {
public:
    // Without this overload a string literal would convert to bool, because that standard
    // conversion beats the user-defined conversion to std::string.
    JsonValue(const char* text) : text_(Quote(text)) {}
    JsonValue(const std::string& text) : text_(Quote(text)) {}
    JsonValue(std::string_view text) : text_(Quote(text)) {}
    JsonValue(bool b) : text_(b ? "true" : "false") {}
    JsonValue(int n) : text_(std::to_string(n)) {}
    JsonValue(long n) : text_(std::to_string(n)) {}
    JsonValue(long long n) : text_(std::to_string(n)) {}
    JsonValue(unsigned n) : text_(std::to_string(n)) {}
    JsonValue(unsigned long n) : text_(std::to_string(n)) {}
    JsonValue(unsigned long long n) : text_(std::to_string(n)) {}
    const std::string& text() const { return text_; }

    // A JSON string: quotes, backslashes and control characters escaped;
    // bytes that are not UTF-8 become U+FFFD so the line stays valid JSON.
    static std::string Quote(std::string_view s) {
        std::string out = "\"";
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", c);
                out += esc;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                // Sets the sequence length from the lead byte: 0xF0..0xF4 give 4, 0xE0..0xFF give
                // 3, 0xC2..0xDF give 2, and 0x80..0xC1 give 0. A lead of 0xF5 or above is then
                // refused by the c < 0xF5 test.
                const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
                // The whole sequence must fit inside s, and each following byte must have the
                // 10xxxxxx form. For example, C3 A9 is copied as is, while a lone C3 at the end
                // becomes U+FFFD.
                bool ok = n != 0 && c < 0xF5 && i + n <= s.size();
                for (std::size_t k = 1; ok && k < n; ++k)
                    ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
                if (ok) {
                    out.append(s.substr(i, n));
                    i += n - 1;
                } else {
                    // Only the bad byte is replaced, and the bytes after it are examined afresh,
                    // so each stray continuation byte gets its own U+FFFD.
                    out += "\xEF\xBF\xBD";
                }
            }
        }
        out += '"';
        return out;
    }

private:
    std::string text_;
};

class JsonObject {
public:
    JsonObject() = default;
    JsonObject(std::initializer_list<std::pair<std::string, JsonValue>> fields) : fields_(fields) {}
    // A repeated key replaces the earlier value in place, so the fields keep the order of their
    // first insertion.
    void insert(const std::string& key, JsonValue value) {
        for (auto& f : fields_)
            if (f.first == key) {
                f.second = std::move(value);
                return;
            }
        fields_.emplace_back(key, std::move(value));
    }
    std::string line() const {
        std::string out = "{";
        for (const auto& [key, value] : fields_) {
            // Every field after the first is preceded by a comma.
            if (out.size() > 1) out += ',';
            out += JsonValue::Quote(key);
            out += ':';
            out += value.text();
        }
        out += '}';
        return out;
    }

private:
    std::vector<std::pair<std::string, JsonValue>> fields_;
};

inline void EmitJsonLine(const JsonObject& event) {
    const std::string line = event.line();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void EmitSummaryLine(const char* command, int exitCode, JsonObject extra = {}) {
    JsonObject summary{{"event", "summary"}, {"command", command}, {"exit", exitCode}};
    std::string line = summary.line();
    const std::string more = extra.line();
    // Splices the extra fields in by dropping the summary's closing brace and the extra's opening
    // brace. An empty extra renders as "{}", which has size 2, and is left out.
    if (more.size() > 2) line = line.substr(0, line.size() - 1) + "," + more.substr(1);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace velcor::cli
