#pragma once
// How the values of a programming attempt are written into a record (and
// into the --once --json result): times, model, firmware and result code.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace morvane {

// "2026-12-15T11:40:20.123Z": UTC with milliseconds; sorts as text.
std::string UtcTimeText(std::chrono::system_clock::time_point time);
// The same of seconds since 1970: for dates an operator types, which may lie
// past 2262, where a time_point of nanoseconds ends.
std::string UtcTimeText(std::time_t seconds, int millis = 0);

enum class TimeStyle {
    kIso,    // "2026-12-15T12:40:20.123+01:00", "2026-12-15T11:40:20.123Z"
    kTable,  // "2026-12-15 12:40:20 +01:00", "2026-12-15 11:40:20 UTC"
};

// How a listing shows a stored time that is not one.
inline constexpr const char* kNotATime = "not a time";

// True for a time as UtcTimeText writes it, of a day and hour of the
// calendar; `seconds` then holds it.
bool ParseRecordTime(const std::string& utc_text, std::time_t& seconds);

// A stored time (as UtcTimeText writes it) as a listing shows it: in UTC, or
// in the local time zone with its offset. Any other text is listed as
// "not a time (TEXT)".
std::string ShownTime(const std::string& utc_text, bool utc, TimeStyle style);

// --since: "YYYY-MM-DD" (midnight UTC) or "YYYY-MM-DDTHH:MM[:SS]" with an
// optional final "Z" (UTC), as the text UtcTimeText writes. Nothing for
// anything else.
std::optional<std::string> ParseSinceText(const std::string& text);

// "KLV20", "KLV21", "KLV23" (type 268 too); the type code as digits otherwise.
std::string ModelText(uint16_t device_type);

// A firmware number (version in hundredths x 10 + build) as "1.26.1".
std::string FirmwareText(uint32_t firmware_number);

// A result code as the operator sees it: the program's own negative codes in
// decimal ("-2"), 0 as "0", every other code as eight hexadecimal digits
// ("0x80020005").
std::string ResultCodeText(int32_t code);

// What the code means, UTF-8, in one sentence without internal names:
// "programmed" for 0, the status line's text for the program's own codes,
// a plain sentence for the link's ("the logger did not answer in time").
std::string ResultMeaning(int32_t code);

}  // namespace morvane
