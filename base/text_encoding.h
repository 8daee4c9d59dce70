#pragma once
// Conversion between the system's Windows-1252 texts and UTF-8, used where texts
// leave the core: at the page host, in GTK widgets and on the terminal.
#include <string>

namespace morvane {

// Every byte maps to one character. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// number, so any byte string survives the round trip through UTF-8 unchanged.
std::string Cp1252ToUtf8(const std::string& text);

// Characters without a Windows-1252 byte become '?'; malformed UTF-8 sequences
// become '?' one byte at a time.
std::string Utf8ToCp1252(const std::string& text);

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(const std::string& text);

}  // namespace morvane
