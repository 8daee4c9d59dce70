#pragma once
// Texts of the core are Windows-1252 bytes (as config.xml holds them); they
// become UTF-8 where they leave the core (terminal, GTK, the page host). This
// is the one pair of conversions between the two.
#include <string>
#include <string_view>
#include <utility>

namespace morvane {

// Every byte maps to one character. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// number, so any byte string survives the round trip through UTF-8 unchanged.
std::string Windows1252ToUtf8(std::string_view text);

// Each UTF-8 character as its Windows-1252 byte. A character the code page
// cannot hold, and each byte of a malformed sequence, becomes '?';
// `complete`, when given, is set to whether nothing had to be replaced.
std::string Utf8ToWindows1252(std::string_view text, bool* complete = nullptr);

// A text in Windows-1252, so that its encoding is in its type: made from
// bytes only explicitly, where such text comes in (config.xml, a logger's
// answer, the operator's prompt), and given out as UTF-8 only through
// Windows1252ToUtf8, where it goes to a screen, a file or the record.
struct Cp1252Text {
    std::string bytes;

    Cp1252Text() = default;
    explicit Cp1252Text(std::string cp1252) : bytes(std::move(cp1252)) {}
    bool Empty() const { return bytes.empty(); }
    friend bool operator==(const Cp1252Text&, const Cp1252Text&) = default;
};

inline std::string Windows1252ToUtf8(const Cp1252Text& text) {
    return Windows1252ToUtf8(text.bytes);
}

}  // namespace morvane
