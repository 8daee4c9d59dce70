#pragma once
// Texts of the core are Windows-1252 bytes (as config.xml holds them); they
// become UTF-8 where they leave the core (terminal, GTK, the page host).
#include <string>

namespace morvane {

std::string Windows1252ToUtf8(const std::string& text);

}  // namespace morvane
