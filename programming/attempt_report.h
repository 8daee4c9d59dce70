#pragma once
// What the watch loop tells about each programming attempt that reached a
// logger, when the attempt has ended. Whoever keeps a record of them (the
// programming record) implements the observer; the loop knows nothing more.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/windows1252.h"

namespace morvane {

struct Profile;

// Whether what was written was read back and found the same before the start.
enum class VerifyOutcome {
    kOff,  // not verified (switched off, or the attempt ended before)
    kYes,  // every readable setting read back as sent
    kNo,   // a setting read back differently; the logger was not started
};

struct ProgrammingAttempt {
    int slot = 0;              // the logger's line (USB position - 1)
    uint16_t device_type = 0;  // as the logger reported it (268 included)
    uint32_t serial = 0;
    std::optional<uint32_t> firmware_number;  // none when it was not read
    const Profile* profile = nullptr;         // the profile written; never null
    int32_t result = 0;                       // ProgramLogger's code
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    // Where a failed attempt stopped: a stable English step name such as
    // "channel limits", and the command that failed (none when no command
    // was under way). Empty and none on success.
    std::string step;
    std::optional<uint16_t> command;
    VerifyOutcome verified = VerifyOutcome::kOff;
    std::string verify_difference;  // the first differing setting, when kNo
    // The name typed at the "Programmed by" prompt (or --programmed-by), or
    // the signed-in account's: whoever was at the station, whatever profile
    // is selected.
    Cp1252Text operator_name;
    // The login of the account signed in (UTF-8); empty for a typed name.
    std::string operator_login;
    // Counts the times a logger was plugged into its line: attempts of one
    // plugging share it, a re-plug changes it (records start a new row then).
    uint64_t plug_sequence = 0;
};

class IAttemptObserver {
public:
    virtual ~IAttemptObserver() = default;
    // Called on the watch thread after each attempt, before the next one starts.
    virtual void OnAttemptEnded(const ProgrammingAttempt& attempt) = 0;
};

}  // namespace morvane
