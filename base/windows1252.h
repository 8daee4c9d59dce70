#pragma once
// Texts of the core are Windows-1252 bytes (as config.xml holds them); they
// become UTF-8 where they leave the core (terminal, GTK, the page host).
#include <string>

namespace morvane {

std::string Windows1252ToUtf8(const std::string& text);

// Strict conversion of UTF-8 to Windows-1252 (a config.xml written as UTF-8).
// False when the text is not well-formed UTF-8 or holds a character that
// Windows-1252 cannot hold; `out` then holds '?' in its place.
bool Utf8ToWindows1252(const std::string& text, std::string& out);

}  // namespace morvane
