#pragma once
#include <string>

namespace morvane {

// The operator-visible texts by number, kept in one table so that they can be
// translated. Texts are Windows-1252 bytes. An unknown id gives the empty text.
const std::string& LoadString(int id);

}  // namespace morvane
