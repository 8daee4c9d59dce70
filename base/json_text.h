#pragma once
// A JSON string literal of UTF-8 text, safe inside a script too: quotes,
// backslash, control characters, DEL and the two line separators escaped.
#include <string>
#include <string_view>

namespace morvane {

std::string JsonQuote(std::string_view text);

}  // namespace morvane
