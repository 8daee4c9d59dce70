#include "base/json_text.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace morvane {

namespace {

// True when the byte at `at` (0x80..0xBF) continues a UTF-8 sequence that
// starts before it.
bool ContinuesSequence(std::string_view text, size_t at) {
    size_t lead = at;
    size_t continuations = 0;
    while (lead > 0 && continuations < 3 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuations;
    }
    if (lead == 0) {
        return false;
    }
    auto first = static_cast<unsigned char>(text[lead - 1]);
    size_t length = first >= 0xF0 && first < 0xF8   ? 4
                    : first >= 0xE0 && first < 0xF0 ? 3
                    : first >= 0xC2 && first < 0xE0 ? 2
                                                    : 0;
    return at - (lead - 1) < length;
}

}  // namespace

std::string JsonQuote(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else if (c == 0xC2 && i + 1 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                    // U+0080 to U+009F: the C1 controls a terminal obeys.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned char>(text[i + 1]));
                    out += escaped;
                    ++i;
                } else if (c >= 0x80 && c <= 0x9F && !ContinuesSequence(text, i)) {
                    // A C1 control byte on its own (not UTF-8): escaped as
                    // the control it is to an 8-bit terminal.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                    // U+2028 and U+2029 end a line inside older script parsers.
                    out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += "\"";
    return out;
}

bool ReadJsonString(const std::string& json, size_t& at, std::string& out) {
    out.clear();
    if (at >= json.size() || json[at] != '"') {
        return false;
    }
    for (++at; at < json.size(); ++at) {
        char c = json[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= json.size()) {
            return false;
        }
        switch (json[at]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (at + 4 >= json.size()) {
                    return false;
                }
                uint32_t code = 0;
                for (size_t i = 1; i <= 4; ++i) {
                    const char h = json[at + i];
                    const int digit = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                    if (digit < 0) {
                        return false;
                    }
                    code = code << 4 | static_cast<uint32_t>(digit);
                }
                AppendUtf8(out, code);
                at += 4;
                break;
            }
            default:
                out += json[at];  // '"', '\\', '/'
        }
    }
    return false;
}

}  // namespace morvane
