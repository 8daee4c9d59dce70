#pragma once
// The loggers store and compare passwords as the MD5 digest of their bytes.
#include <string>

namespace morvane {

// The 32 lower-case hexadecimal digits of the MD5 digest of text's bytes.
std::string Md5Hex(const std::string& text);

}  // namespace morvane
