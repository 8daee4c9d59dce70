#pragma once
// Tenths of a decimal exactly as its text writes it. A profile's "2.3" is 23
// tenths; the 32-bit float 2.3 is 2.2999999... and would give 22. Truncation
// toward zero stays (33.5 °F is 8 tenths of a degree Celsius); only the
// binary-float error goes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The shortest decimal text that reads back as `value` ("2.3" for 2.3f), for
// values that were set in code rather than read from a file.
std::string ShortestDecimalText(float value);

// The text a value is taken from: `text` as the file wrote it, or the
// shortest text of `value` when there is none.
std::string DecimalSource(const std::string& text, float value);

// `text` read like atof in the "C" locale (leading white space, sign, digits,
// ".", digits, exponent; reading stops at the first character that does not
// fit; no digits give 0), times 10, truncated toward zero. With `fahrenheit`
// the value is first converted with (value - 32) * 5 / 9. Nothing when the
// text is not a finite decimal (inf, nan, hexadecimal) or the result lies
// beyond the range of int32_t.
std::optional<int32_t> ExactTenths(std::string_view text, bool fahrenheit = false);

// Whether the number `text` writes (read as ExactTenths reads it) is a whole
// number of tenths: "27.1" and "27.10" are, "27.09" is not. True for a text
// that is no finite decimal (that is another fault).
bool IsWholeTenths(std::string_view text);

// The whole part of the number `text` writes (truncated toward zero), or
// nothing as above; used where only the sign of the whole part matters.
std::optional<int64_t> ExactWholePart(std::string_view text);

}  // namespace morvane
