#pragma once
// Texts of the core are Windows-1252 bytes (as config.xml holds them); they
// become UTF-8 where they leave the core (terminal, GTK, the page host).
#include <string>

namespace morvane {

std::string Windows1252ToUtf8(const std::string& text);

// Each UTF-8 character as its Windows-1252 byte into `out`. A character the
// code page cannot hold, and each byte of a malformed sequence, becomes
// `replacement`; the result is false when that happened.
bool Utf8ToWindows1252(const std::string& text, std::string& out, char replacement = '?');

}  // namespace morvane
