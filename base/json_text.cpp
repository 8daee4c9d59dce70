/*
 * Builds a JSON string literal in one pass over the bytes, escaping some and copying the rest
 * unchanged. Multi-byte UTF-8 therefore passes through as it is, and malformed UTF-8 is not
 * detected.
 */
#include "base/json_text.h"

#include <cstdio>

namespace morvane {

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
                } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                    // U+2028 and U+2029 end a line inside older script parsers.
                    out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    // U+2028 is the three bytes E2 80 A8: this skips the last two, and the loop's
                    // own step skips the first.
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += "\"";
    return out;
}

}  // namespace morvane
