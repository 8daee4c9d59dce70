#pragma once
// The PC's daylight-saving rules, as the logger takes them: the month, day of
// week and week of the month at which daylight time and standard time begin,
// and the daylight bias. They come from the local zone's POSIX rule: the TZ
// variable, or the footer of the zone file that TZ names or /etc/localtime is
// (e.g. "CET-1CEST,M3.5.0,M10.5.0/3": daylight time from the last Sunday of
// March, standard time from the last Sunday of October, bias -60 minutes).
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "commands/time_zone_rules.h"

namespace morvane {

// A parsed POSIX zone rule ("std offset [dst [offset] [,start[/time],end[/time]]]").
struct PosixZoneRule {
    int32_t standard_offset_seconds = 0;  // west of UTC, as written (CET-1: -3600)
    bool has_daylight = false;
    int32_t daylight_offset_seconds = 0;  // west of UTC; one hour less than standard by default
    std::string start;                    // "M3.5.0", "J60", "59"; empty without daylight time
    std::string end;
};

// Parses a POSIX rule; nullopt when it is not one. A daylight zone without
// dates takes the default dates M3.2.0 and M11.1.0.
std::optional<PosixZoneRule> ParsePosixZoneRule(std::string_view text);

// A date form of a POSIX rule ("Mm.w.d", "Jn" or "n") as a transition; the
// day-of-year forms are placed in `year` and given as the week of the month
// and the weekday that date has. nullopt for a malformed date.
std::optional<ZoneTransition> TransitionFromPosixDate(std::string_view date, int year);

// The rules of a parsed zone rule; the state and flag are left as given.
TimeZoneRules ZoneRulesFromPosix(const PosixZoneRule& rule, int year);

// The POSIX rule in the footer of a TZif file of version 2 or later; empty
// when the file cannot be read or has none.
std::string ZoneFileFooter(const std::string& path);

// The POSIX rule of the local zone: TZ when it holds one, else the footer of
// the zone file TZ names (relative to TZDIR or /usr/share/zoneinfo), else the
// footer of /etc/localtime. Empty for UTC or when nothing can be read.
std::string LocalPosixZoneRule();

// The local zone's rules at `now`, as the PC reports them.
TimeZoneRules LocalTimeZoneRules(std::time_t now);

}  // namespace morvane
