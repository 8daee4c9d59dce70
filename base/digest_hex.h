#pragma once
// Lower-case hexadecimal digests of bytes (empty when the digest cannot be
// made): MD5 is how the loggers store and compare passwords, SHA-256 the
// fingerprint of a profile in the programming record.
#include <string>
#include <string_view>

namespace morvane {

std::string Md5Hex(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

}  // namespace morvane
