#include "app/visible_text.h"

#include <cstdio>

#include "base/windows1252.h"

namespace morvane {

std::string VisibleText(const std::string& cp1252, bool keep_layout) {
    std::string utf8 = Windows1252ToUtf8(cp1252);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto byte = static_cast<unsigned char>(utf8[i]);
        char escaped[8];
        bool layout = keep_layout && (byte == '\n' || byte == '\t');
        if (!layout && (byte < 0x20 || byte == 0x7F)) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls (0x1B 0x5B's one-byte form is 0x9B).
            std::snprintf(escaped, sizeof escaped, "\\u%04X",
                          static_cast<unsigned char>(utf8[i + 1]));
            out += escaped;
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

}  // namespace morvane
