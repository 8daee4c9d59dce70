#pragma once
// SHA-256 of bytes as hexadecimal text (profile fingerprints in the programming record).
#include <string>
#include <string_view>

namespace morvane {

// The 64 lower-case hexadecimal digits of the SHA-256 digest of bytes.
std::string Sha256Hex(std::string_view bytes);

}  // namespace morvane
