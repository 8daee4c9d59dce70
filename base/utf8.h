#pragma once
// UTF-8 as the terminal, GTK, the page and the record speak it: one decoder
// and one encoder for every layer that looks inside a UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// Length of the valid UTF-8 sequence at text[pos] and its code point; 0 when
// it is not one (a stray continuation byte, a cut sequence, an overlong form,
// a surrogate or a value beyond Unicode).
size_t DecodeUtf8(std::string_view text, size_t pos, uint32_t& code_point);

// `code_point` (at most U+10FFFF) appended as UTF-8.
void AppendUtf8(std::string& out, uint32_t code_point);

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view text);

}  // namespace morvane
