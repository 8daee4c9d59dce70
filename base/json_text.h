#pragma once
// A JSON string literal of UTF-8 text, safe inside a script too: quotes,
// backslash, the C0 and C1 control characters (U+0080 to U+009F, and a
// byte 0x80 to 0x9F that is no part of a UTF-8 character), DEL and the two
// line separators escaped.
#include <string>
#include <string_view>

namespace morvane {

std::string JsonQuote(std::string_view text);

// The JSON string at `at` (its opening quote) as JsonQuote writes them, with
// `at` moved past it; false for anything else.
bool ReadJsonString(const std::string& json, size_t& at, std::string& out);

}  // namespace morvane
