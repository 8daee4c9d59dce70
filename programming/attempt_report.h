#pragma once
// What the watch loop tells about each programming attempt that reached a
// logger, when the attempt has ended. Whoever keeps a record of them (the
// programming record) implements the observer; the loop knows nothing more.
#include <chrono>
#include <cstdint>
#include <optional>

namespace morvane {

struct Profile;

struct ProgrammingAttempt {
    int slot = 0;              // 0-based position in the enumeration order
    uint16_t device_type = 0;  // as the logger reported it (268 included)
    uint32_t serial = 0;
    std::optional<uint32_t> firmware_number;  // none when it was not read
    const Profile* profile = nullptr;         // the profile written; never null
    int32_t result = 0;                       // ProgramLogger's code
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
};

class IAttemptObserver {
public:
    virtual ~IAttemptObserver() = default;
    // Called on the watch thread after each attempt, before the next one starts.
    virtual void OnAttemptEnded(const ProgrammingAttempt& attempt) = 0;
};

}  // namespace morvane
