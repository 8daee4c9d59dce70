#pragma once
// Numbers in texts read the way the C library's atoi and atof read them in the
// "C" locale, whatever locale the process runs in: leading white space
// skipped, optional sign, reading stops at the first character that does not
// fit, no digits give 0, the decimal separator is ".".
#include <cstdint>
#include <string>

namespace morvane {

// atoi: the low 32 bits of the number read.
int32_t ParseCInt(const std::string& text);
// atof.
double ParseCDouble(const std::string& text);

}  // namespace morvane
