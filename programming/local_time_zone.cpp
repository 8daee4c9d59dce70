/*
 * Turns the PC's zone setting into the month, weekday and week form that the logger takes.
 * LocalTimeZoneRules holds the C library's zone lock while LocalPosixZoneRule finds the rule text
 * in TZ or a zone file's footer, ParsePosixZoneRule splits it, and ZoneRulesFromPosix places its
 * dates in the current local year. RuleReader moves only forward, and a failed read does not
 * restore its position, so a failed parse is given up, not resumed. Text that does not parse ends
 * as default rules, with just the daylight flag taken from the C library.
 */
#include "programming/local_time_zone.h"

#include "base/file_utils.h"
#include "base/zone_lock.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace morvane {

namespace {

// Daylight zones without dates use the dates of the POSIX default rule.
constexpr char kDefaultDaylightStart[] = "M3.2.0";
constexpr char kDefaultDaylightEnd[] = "M11.1.0";
constexpr char kLocalZoneFile[] = "/etc/localtime";
constexpr char kZoneInfoFolder[] = "/usr/share/zoneinfo";
// A zone file is small; anything larger is not one.
constexpr uint64_t kMaxZoneFileSize = uint64_t{1} << 20;

// A cursor over text it does not own. Peek gives '\0' at the end, so the letter and digit loops
// stop there without a bounds check of their own.
class RuleReader {
public:
    explicit RuleReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool Take(char c) {
        if (Peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }

    // A zone name: three or more letters, or anything but '>' within < >.
    bool Name() {
        if (Take('<')) {
            // The quoted form lets a name hold digits and signs, as in "<-03>3"; an empty "<>" is
            // refused.
            size_t close = text_.find('>', pos_);
            if (close == std::string_view::npos || close == pos_) {
                return false;
            }
            pos_ = close + 1;
            return true;
        }
        size_t begin = pos_;
        while (std::isalpha(static_cast<unsigned char>(Peek()))) {
            ++pos_;
        }
        return pos_ - begin >= 3;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    bool Offset(int32_t& seconds) {
        int sign = 1;
        if (Take('-')) {
            sign = -1;
        } else {
            Take('+');
        }
        int parts[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            // A missing ':' ends the offset and leaves the later parts 0: "5:30" gives 5 * 3600 +
            // 30 * 60 = 19800.
            if (i > 0 && !Take(':')) {
                break;
            }
            int digits = 0;
            int value = 0;
            // Three digits are enough for the 167 hours allowed below. A fourth stays in the text,
            // where the caller's next step fails on it.
            while (std::isdigit(static_cast<unsigned char>(Peek())) && digits < 3) {
                value = value * 10 + (text_[pos_++] - '0');
                ++digits;
            }
            if (digits == 0) {
                return false;
            }
            parts[i] = value;
        }
        if (parts[0] > 167 || parts[1] > 59 || parts[2] > 59) {
            return false;
        }
        seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
        return true;
    }

    // One date of the rule with its optional "/time", the date returned.
    bool Date(std::string& date) {
        size_t begin = pos_;
        while (!AtEnd() && Peek() != ',' && Peek() != '/') {
            ++pos_;
        }
        date = std::string(text_.substr(begin, pos_ - begin));
        if (date.empty()) {
            return false;
        }
        if (Take('/')) {
            // The time is read only to check its form and move past it: "M10.5.0/3" yields the
            // date "M10.5.0".
            int32_t ignored = 0;
            return Offset(ignored);
        }
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Accepts digits alone, without sign or blanks, and at most three, so the sum cannot overflow.
// `value` may have changed even when the result is false.
bool ParseNumber(std::string_view text, int low, int high, int& value) {
    if (text.empty() || text.size() > 3) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 Sunday; Sakamoto's method.
int Weekday(int year, int month, int day) {
    static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day takes effect only from
    // March on.
    if (month < 3) {
        --year;
    }
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// Example: day 59 of 2001 loses 31 and 28 and leaves 0 in month 3, which is March 1, a Thursday:
// month 3, weekday 4, week 1. Days 1 to 7 are week 1, days 29 to 31 week 5.
ZoneTransition FromDayOfYear(int year, int zero_based_day) {
    int month = 1;
    while (month < 12 && zero_based_day >= DaysInMonth(year, month)) {
        zero_based_day -= DaysInMonth(year, month);
        ++month;
    }
    int day = zero_based_day + 1;
    ZoneTransition t;
    t.month = static_cast<uint16_t>(month);
    t.day_of_week = static_cast<uint16_t>(Weekday(year, month, day));
    t.week = static_cast<uint16_t>((day - 1) / 7 + 1);
    return t;
}

std::string ReadSmallFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadWholeRegularFile(path, kMaxZoneFileSize, bytes, reason)) {
        return {};
    }
    return std::string(bytes.begin(), bytes.end());
}

bool IsZoneFileName(const std::string& name) {
    // A relative name must stay inside the zone folder.
    return !name.empty() && name.find("..") == std::string::npos;
}

}  // namespace

// Reads from left to right, and each return of a rule requires the text to be used up, so trailing
// characters make the whole rule invalid.
std::optional<PosixZoneRule> ParsePosixZoneRule(std::string_view text) {
    RuleReader in(text);
    PosixZoneRule rule;
    if (!in.Name() || !in.Offset(rule.standard_offset_seconds)) {
        return std::nullopt;
    }
    if (in.AtEnd()) {
        return rule;
    }
    if (!in.Name()) {
        return std::nullopt;
    }
    rule.has_daylight = true;
    // Offsets count west of UTC, so a clock one hour ahead has 3600 less: "CET-1CEST" gives -3600
    // - 3600 = -7200.
    rule.daylight_offset_seconds = rule.standard_offset_seconds - 3600;
    if (!in.AtEnd() && in.Peek() != ',') {
        if (!in.Offset(rule.daylight_offset_seconds)) {
            return std::nullopt;
        }
    }
    if (in.AtEnd()) {
        rule.start = kDefaultDaylightStart;
        rule.end = kDefaultDaylightEnd;
        return rule;
    }
    if (!in.Take(',') || !in.Date(rule.start) || !in.Take(',') || !in.Date(rule.end) ||
        !in.AtEnd()) {
        return std::nullopt;
    }
    int year = 2001;  // any year: only the form is checked here
    if (!TransitionFromPosixDate(rule.start, year) || !TransitionFromPosixDate(rule.end, year)) {
        return std::nullopt;
    }
    return rule;
}

std::optional<ZoneTransition> TransitionFromPosixDate(std::string_view date, int year) {
    if (date.empty()) {
        return std::nullopt;
    }
    if (date[0] == 'M') {
        size_t dot1 = date.find('.');
        // Without a first dot the second becomes npos too, so one test covers both.
        size_t dot2 = dot1 == std::string_view::npos ? dot1 : date.find('.', dot1 + 1);
        if (dot2 == std::string_view::npos) {
            return std::nullopt;
        }
        int month = 0;
        int week = 0;
        int weekday = 0;
        if (!ParseNumber(date.substr(1, dot1 - 1), 1, 12, month) ||
            !ParseNumber(date.substr(dot1 + 1, dot2 - dot1 - 1), 1, 5, week) ||
            !ParseNumber(date.substr(dot2 + 1), 0, 6, weekday)) {
            return std::nullopt;
        }
        // The text has the week before the weekday, the transition has it after: "M10.5.0" becomes
        // {10, 0, 5}.
        return ZoneTransition{static_cast<uint16_t>(month), static_cast<uint16_t>(weekday),
                              static_cast<uint16_t>(week)};
    }
    int day = 0;
    if (date[0] == 'J') {
        // Jn: 1-365, February 29 never counted.
        if (!ParseNumber(date.substr(1), 1, 365, day)) {
            return std::nullopt;
        }
        int zero_based = day - 1;
        // J60 is March 1 in every year. In a leap year its zero-based 59 must become 60 to get
        // past the 29 days of February.
        if (IsLeapYear(year) && day > 59) {
            ++zero_based;
        }
        return FromDayOfYear(year, zero_based);
    }
    // n: 0-365, February 29 counted in leap years.
    if (!ParseNumber(date, 0, 365, day) || (day == 365 && !IsLeapYear(year))) {
        return std::nullopt;
    }
    return FromDayOfYear(year, day);
}

TimeZoneRules ZoneRulesFromPosix(const PosixZoneRule& rule, int year) {
    TimeZoneRules rules;
    if (!rule.has_daylight) {
        return rules;
    }
    rules.daylight_date = TransitionFromPosixDate(rule.start, year).value_or(ZoneTransition{});
    rules.standard_date = TransitionFromPosixDate(rule.end, year).value_or(ZoneTransition{});
    // In minutes, and negative when daylight time is ahead: (-7200 + 3600) / 60 = -60.
    rules.daylight_bias = (rule.daylight_offset_seconds - rule.standard_offset_seconds) / 60;
    return rules;
}

std::string ZoneFileFooter(const std::string& path) {
    std::string bytes = ReadSmallFile(path);
    // "TZif", the version byte ('2' or later), ..., "\n<rule>\n" at the end.
    if (bytes.size() < 6 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2' ||
        bytes.back() != '\n') {
        return {};
    }
    // The search starts before the final line break and so finds the one that opens the footer.
    // The substring leaves out both.
    size_t open = bytes.rfind('\n', bytes.size() - 2);
    if (open == std::string::npos) {
        return {};
    }
    std::string footer = bytes.substr(open + 1, bytes.size() - open - 2);
    // A '\n' can also occur by chance in the binary data before it; an unprintable character shows
    // that the bytes are no rule.
    for (char c : footer) {
        if (!std::isprint(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    return footer;
}

std::string LocalPosixZoneRule() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) {
        return ZoneFileFooter(kLocalZoneFile);
    }
    std::string value = tz;
    // A leading ':' marks the rest as a file name, so it is not tried as a rule.
    bool file_only = !value.empty() && value[0] == ':';
    if (file_only) {
        value.erase(0, 1);
    }
    if (value.empty()) {
        return {};  // UTC
    }
    // "Europe/Berlin" fails here, since no offset follows the letters, and goes on as a file name.
    if (!file_only && ParsePosixZoneRule(value)) {
        return value;
    }
    std::string path;
    if (value[0] == '/') {
        path = value;
    } else if (IsZoneFileName(value)) {
        const char* dir = std::getenv("TZDIR");
        path = std::string(dir != nullptr && dir[0] != '\0' ? dir : kZoneInfoFolder) + "/" + value;
    } else {
        return {};
    }
    return ZoneFileFooter(path);
}

TimeZoneRules LocalTimeZoneRules(std::time_t now) {
    // Held to the end, because the zone that tzset sets and `daylight` belong to the whole
    // process. tzset comes first, as localtime_r need not look at TZ itself.
    std::lock_guard lock(CLibraryZoneMutex());
    tzset();
    std::tm local{};
    localtime_r(&now, &local);
    TimeZoneRules rules;
    if (std::optional<PosixZoneRule> rule = ParsePosixZoneRule(LocalPosixZoneRule())) {
        rules = ZoneRulesFromPosix(*rule, local.tm_year + 1900);
        if (rule->has_daylight) {
            // A negative tm_isdst means unknown and counts as standard time, like 0.
            rules.state = local.tm_isdst > 0 ? ZoneTimeState::kDaylight : ZoneTimeState::kStandard;
        }
    }
    // The C library's view, not the parsed rule's: whether the zone has daylight time at all, not
    // whether it is in force at `now`.
    rules.daylight_flag = daylight != 0;
    return rules;
}

}  // namespace morvane
