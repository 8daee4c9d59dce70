#pragma once
// A JSON string literal of UTF-8 text (quotes, backslash and control characters escaped).
#include <string>
#include <string_view>

namespace morvane {

std::string JsonQuote(std::string_view text);

}  // namespace morvane
