#pragma once
// Lower-case hexadecimal digests of bytes (empty when the digest cannot be
// made): MD5 is how the loggers store and compare passwords, SHA-256 the
// fingerprint of a profile in the programming record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

std::string Md5Hex(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

// The `count` bytes written as 2 * `count` hexadecimal digits (either case,
// blanks around them allowed); nothing when the text is anything else.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view hex, size_t count);

}  // namespace morvane
