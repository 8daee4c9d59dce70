#pragma once
// Diagnostic text for developers: written to standard error only when the
// MORVANE_DEBUG environment variable is set (read once per process).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace morvane {

inline bool DebugOutputEnabled() {
    static const bool kEnabled = std::getenv("MORVANE_DEBUG") != nullptr;
    return kEnabled;
}

// printf-style text, written as given (the caller supplies any newline).
__attribute__((format(printf, 1, 2))) inline void DebugOutput(const char* format, ...) {
    if (!DebugOutputEnabled()) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace morvane
