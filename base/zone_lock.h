#pragma once
// The C library's time-zone state is one per process: tzset rewrites it, and
// mktime and localtime_r call tzset. Loggers programmed side by side convert
// times at the same moment, so every use of that state (and every read of
// `daylight` after it) takes this one lock.
#include <mutex>

namespace morvane {

inline std::mutex& CLibraryZoneMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace morvane
