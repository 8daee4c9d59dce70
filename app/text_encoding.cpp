#include "app/text_encoding.h"

#include <cstdint>
#include <unordered_map>

#include "base/windows1252.h"

namespace morvane {

namespace {

// Decodes one UTF-8 sequence at text[pos]; returns its length, 0 when malformed.
size_t DecodeUtf8(const std::string& text, size_t pos, uint32_t& cp) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(pos);
    size_t len = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        len = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        len = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07;
        len = 4;
    } else {
        return 0;
    }
    if (pos + len > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// The byte of a code point, found through the forward conversion so that the
// code page's table is kept in one place; -1 when the code page has none.
int ByteFor(uint32_t cp) {
    static const std::unordered_map<uint32_t, int> kTable = [] {
        std::unordered_map<uint32_t, int> bytes;
        for (int b = 0; b < 256; ++b) {
            std::string utf8 = Windows1252ToUtf8(std::string(1, static_cast<char>(b)));
            uint32_t point = 0;
            if (DecodeUtf8(utf8, 0, point) == utf8.size()) {
                bytes[point] = b;
            }
        }
        return bytes;
    }();
    auto it = kTable.find(cp);
    return it == kTable.end() ? -1 : it->second;
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& text) {
    return Windows1252ToUtf8(text);
}

std::string Utf8ToCp1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = 0;
        size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0) {
            out += '?';
            ++pos;
            continue;
        }
        int b = ByteFor(cp);
        out += b < 0 ? '?' : static_cast<char>(b);
        pos += len;
    }
    return out;
}

size_t Utf8Length(const std::string& text) {
    size_t count = 0;
    for (char c : text) {
        // Continuation bytes have the form 10xxxxxx and are skipped: "é" (0xC3 0xA9) counts once.
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace morvane
