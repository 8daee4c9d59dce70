#pragma once
// What the station says of one USB position: the one typed state per line
// that the watch loop publishes and the front ends show. The texts are made
// from it by the front ends; the station never waits for them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// Line states, the first argument of the page's updateItem.
inline constexpr int32_t kSlotSearching = 0;    // no logger, or it could not be opened
inline constexpr int32_t kSlotError = 1;        // the failure says why
inline constexpr int32_t kSlotProgrammed = 2;   // the logger last programmed on this line
inline constexpr int32_t kSlotWrongType = 3;    // the logger's model is not the profile's
inline constexpr int32_t kSlotProgramming = 4;  // an attempt runs on a worker
// The page's code of a programmed line whose logger read back as written.
inline constexpr int32_t kProgrammedVerified = 1;

// Why a line failed: the code the status line shows and, when an attempt
// gave it, where that attempt stopped.
struct LineFailure {
    int32_t code = 0;
    bool from_attempt = false;        // step and command are the attempt's
    std::string step;                 // "channel limits"; empty when unknown
    std::optional<uint16_t> command;  // the command under way, when one was
    bool operator==(const LineFailure&) const = default;

    // A failure that no attempt's step explains (opening, identification).
    static LineFailure Code(int32_t code) {
        LineFailure failure;
        failure.code = code;
        return failure;
    }
};

struct LineState {
    int32_t state = kSlotSearching;
    std::optional<uint32_t> serial;  // the logger's, once read
    uint16_t model = 0;              // kSlotWrongType: the model the logger reported
    std::string profile;    // Windows-1252: the attempt's profile (programming, programmed)
    int percent = 0;        // kSlotProgramming: the share of the whole attempt
    bool verified = false;  // kSlotProgrammed: read back as written
    // kSlotError, and kSlotSearching when the logger could not be opened.
    std::optional<LineFailure> failure;
    // kSlotProgrammed: when its attempt ended.
    std::optional<std::chrono::system_clock::time_point> programmed_at;
    bool operator==(const LineState&) const = default;
};

// The code the page's updateItem takes with the state: the failure's code,
// the share done, the logger's model, or whether it read back as written.
int32_t LinePageCode(const LineState& line);

}  // namespace morvane
