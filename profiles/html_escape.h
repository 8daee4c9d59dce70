#pragma once
#include <string>

namespace morvane {

// Text from a file made safe inside HTML element content and quoted
// attributes: & < > " ' become character references; other bytes (also
// Windows-1252 bytes above 0x7F) stay as they are.
std::string HtmlEscape(const std::string& text);

}  // namespace morvane
