/*
 * Converts text between Windows-1252 and UTF-8 in both directions. The forward direction looks up
 * bytes 0x80 to 0x9F in a table and takes other bytes as their own code points. The reverse
 * direction decodes strictly and finds bytes in a map built by running the forward conversion over
 * all 256 of them, so a change to the table changes both directions.
 */
#include "base/windows1252.h"

#include <cstdint>
#include <unordered_map>

namespace morvane {

namespace {

// Code points of 0x80-0x9F; the five bytes the code page leaves undefined keep
// their C1 control code points, so that nothing is lost.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// There is no four-byte branch, so cp must stay below 0x10000; the table entries and plain bytes
// passed here do. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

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
    // A sequence cut off by the end of the text is malformed; this check also keeps the loop below
    // inside the string.
    if (pos + len > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Smallest code point for each sequence length, indexed by len. It rejects overlong forms: C0
    // 80 decodes to 0, which is below 0x80 for two bytes.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// The byte of a code point, found through the forward conversion so that the
// code page's table is kept in one place; -1 when the code page has none.
int ByteFor(uint32_t cp) {
    // Built once, on the first call. The 256 bytes map to distinct code points, so no entry
    // overwrites another.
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

std::string Windows1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x80 && byte < 0xA0) {
            AppendUtf8(out, kHighControls[byte - 0x80]);
        } else {
            AppendUtf8(out, byte);
        }
    }
    return out;
}

bool Utf8ToWindows1252(const std::string& text, std::string& out, char replacement) {
    // This empties out before text is read, so the two must not be the same string.
    out.clear();
    out.reserve(text.size());
    bool whole = true;
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = 0;
        size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0) {
            out += replacement;
            whole = false;
            // Stepping one byte, not a whole sequence, lets decoding resume at the next valid lead
            // byte. A text ending in a lone E2 82 yields two replacements.
            ++pos;
            continue;
        }
        int b = ByteFor(cp);
        if (b < 0) {
            out += replacement;
            whole = false;
        } else {
            out += static_cast<char>(b);
        }
        pos += len;
    }
    return whole;
}

}  // namespace morvane
