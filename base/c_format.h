#pragma once
// printf-style formatting with the "C" locale's rules (decimal point ".", no
// digit grouping) whatever locale the process runs in. The window's toolkit
// sets the process locale from the environment at start-up; numbers written
// for the page, the wire and files must read the same in every locale. Dates
// and times keep the user's locale; they are formatted elsewhere.
#include <cstdarg>
#include <string>

namespace morvane {

__attribute__((format(printf, 1, 2))) std::string FormatC(const char* format, ...);
__attribute__((format(printf, 1, 0))) std::string VFormatC(const char* format, va_list args);

}  // namespace morvane
