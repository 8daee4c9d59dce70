#pragma once
#include <string>
#include <string_view>

namespace morvane {

// Text from a file made safe inside HTML element content and quoted
// attributes: & < > " ' become character references; other bytes (also
// Windows-1252 bytes above 0x7F) stay as they are.
std::string HtmlEscape(const std::string& text);

// Text as XML element content, the way config.xml is written: only & < >
// become references, so quotes stay readable in the file.
std::string EscapeXmlText(std::string_view text);

}  // namespace morvane
