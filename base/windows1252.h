#pragma once
// Texts of the core are Windows-1252 bytes (as config.xml holds them); they
// become UTF-8 where they leave the core (terminal, GTK, the page host). This
// is the one pair of conversions between the two.
#include <string>
#include <string_view>

namespace morvane {

// Every byte maps to one character. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// number, so any byte string survives the round trip through UTF-8 unchanged.
std::string Windows1252ToUtf8(std::string_view text);

// Each UTF-8 character as its Windows-1252 byte. A character the code page
// cannot hold, and each byte of a malformed sequence, becomes '?';
// `complete`, when given, is set to whether nothing had to be replaced.
std::string Utf8ToWindows1252(std::string_view text, bool* complete = nullptr);

}  // namespace morvane
