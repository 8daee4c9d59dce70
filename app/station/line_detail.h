#pragma once
// The second, smaller line under a status line: what an error means in plain
// words, where the attempt stopped (its step and command) and what the
// operator can do; for a logger of another model, which model it is.
// Texts are Windows-1252, like every text the page is given.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// What a failed attempt left for its line.
struct FailedAttemptDetail {
    int32_t code = 0;
    std::string step;                 // "channel limits"; empty when unknown
    std::optional<uint16_t> command;  // the command that failed, when one was under way
};

// The detail of an error line with this code. `attempt` is the failed
// attempt the line reports, when it is the one that gave the code (a failure
// before programming began, such as reading the serial number, has none).
std::string ErrorDetailText(int32_t code, const FailedAttemptDetail* attempt);

// The detail of a programmed line: with which profile (Windows-1252) and
// when, in local time ("Programmed with "Cold chain" at 14:02:31.").
std::string ProgrammedDetailText(
    const std::string& profile,
    const std::optional<std::chrono::system_clock::time_point>& programmed_at);

// The detail of a "does not match" line: the logger's model and the
// configuration's, and what to do.
std::string WrongModelDetailText(uint16_t logger_type, int32_t profile_type);

}  // namespace morvane
