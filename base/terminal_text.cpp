#include "base/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace morvane {

namespace {

void AppendHexByte(std::string& out, unsigned char byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", byte);
    out += buf;
}

// Length of the valid UTF-8 sequence at `pos`, 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t pos, uint32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || (code_point >= 0xD800 && code_point <= 0xDFFF) ||
        code_point > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string TerminalSafe(std::string_view text, LineBreaks breaks) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t code_point = 0;
        const size_t length = Utf8Length(text, pos, code_point);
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
