#include "base/text_encoding.h"

#include <cstdint>

#include "base/windows1252.h"

namespace morvane {

std::string Cp1252ToUtf8(const std::string& text) {
    return Windows1252ToUtf8(text);
}

std::string Utf8ToCp1252(const std::string& text) {
    std::string out;
    Utf8ToWindows1252(text, out);
    return out;
}

size_t Utf8Length(const std::string& text) {
    size_t count = 0;
    for (char c : text) {
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace morvane
