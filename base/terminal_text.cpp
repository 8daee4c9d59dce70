#include "base/terminal_text.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace morvane {

namespace {

void AppendHexByte(std::string& out, unsigned char byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", byte);
    out += buf;
}

}  // namespace

std::string TerminalSafe(std::string_view text, LineBreaks breaks) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t code_point = 0;
        const size_t length = DecodeUtf8(text, pos, code_point);
        if (length == 0) {
            AppendHexByte(out, static_cast<unsigned char>(text[pos]));
            ++pos;
            continue;
        }
        const bool layout =
            breaks == LineBreaks::kKeep && (code_point == '\n' || code_point == '\t');
        if ((code_point < 0x20 && !layout) || code_point == 0x7F) {
            AppendHexByte(out, static_cast<unsigned char>(code_point));
        } else if (code_point >= 0x80 && code_point <= 0x9F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(code_point));
            out += buf;
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out;
}

std::string EchoedValue(std::string_view text) {
    constexpr size_t kShown = 64;
    if (text.size() <= kShown) {
        return std::string(text);
    }
    size_t cut = kShown;
    // Not inside a UTF-8 character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace morvane
