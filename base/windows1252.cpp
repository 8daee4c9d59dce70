#include "base/windows1252.h"

#include <cstdint>
#include <unordered_map>

#include "base/utf8.h"

namespace morvane {

namespace {

// Code points of 0x80-0x9F; the five bytes the code page leaves undefined keep
// their C1 control code points, so that nothing is lost.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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

std::string Windows1252ToUtf8(std::string_view text) {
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

std::string Utf8ToWindows1252(std::string_view text, bool* complete) {
    constexpr char kReplacement = '?';
    std::string out;
    out.reserve(text.size());
    bool whole = true;
    size_t pos = 0;
    while (pos < text.size()) {
        uint32_t cp = 0;
        size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0) {
            out += kReplacement;
            whole = false;
            ++pos;
            continue;
        }
        int b = ByteFor(cp);
        if (b < 0) {
            out += kReplacement;
            whole = false;
        } else {
            out += static_cast<char>(b);
        }
        pos += len;
    }
    if (complete != nullptr) {
        *complete = whole;
    }
    return out;
}

}  // namespace morvane
