#include "records/record_texts.h"

#include <cstdio>
#include <ctime>

#include "base/code_table.h"

namespace morvane {

namespace {

constexpr uint16_t kTypeKlv20 = 10;
constexpr uint16_t kTypeKlv21 = 11;
constexpr uint16_t kTypeKlv23 = 12;
constexpr uint16_t kTypeKlv23Alternate = 268;

// A range reaching past the end counts as no digits, so callers can probe a short text without
// checking its length first.
bool Digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size()) {
        return false;
    }
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Call only after Digits has accepted the same range: std::stoi throws on text that does not start
// with a number.
int Number(const std::string& text, size_t at, size_t count) {
    return std::stoi(text.substr(at, count));
}

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    int millis = static_cast<int>(ms.count() % 1000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For -1
    // ms, seconds 0 and millis -1 become -1 and 999, which prints as 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    return UtcTimeText(seconds, millis);
}

std::string UtcTimeText(std::time_t seconds, int millis) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // Zero padding keeps years 0 to 9999 at 24 characters; sorting as text and the length test in
    // ShownTime both rely on that width.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

bool ParseRecordTime(const std::string& utc_text, std::time_t& seconds) {
    if (utc_text.size() != 24 || !Digits(utc_text, 0, 4) || utc_text[4] != '-' ||
        !Digits(utc_text, 5, 2) || utc_text[7] != '-' || !Digits(utc_text, 8, 2) ||
        utc_text[10] != 'T' || !Digits(utc_text, 11, 2) || utc_text[13] != ':' ||
        !Digits(utc_text, 14, 2) || utc_text[16] != ':' || !Digits(utc_text, 17, 2) ||
        utc_text[19] != '.' || !Digits(utc_text, 20, 3) || utc_text[23] != 'Z') {
        return false;
    }
    std::tm tm{};
    tm.tm_year = Number(utc_text, 0, 4) - 1900;
    tm.tm_mon = Number(utc_text, 5, 2) - 1;
    tm.tm_mday = Number(utc_text, 8, 2);
    tm.tm_hour = Number(utc_text, 11, 2);
    tm.tm_min = Number(utc_text, 14, 2);
    tm.tm_sec = Number(utc_text, 17, 2);
    const std::tm written = tm;
    seconds = timegm(&tm);
    // A day or hour that is not in the calendar comes back as another.
    return tm.tm_year == written.tm_year && tm.tm_mon == written.tm_mon &&
           tm.tm_mday == written.tm_mday && tm.tm_hour == written.tm_hour &&
           tm.tm_min == written.tm_min && tm.tm_sec == written.tm_sec;
}

std::string ShownTime(const std::string& utc_text, bool utc, TimeStyle style) {
    // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::time_t seconds = 0;
    if (!ParseRecordTime(utc_text, seconds)) {
        // Listed as what it is: a row of another station may hold anything.
        return utc_text.empty() ? std::string(kNotATime)
                                : std::string(kNotATime) + " (" + utc_text + ")";
    }
    std::tm shown{};
    if (utc) {
        gmtime_r(&seconds, &shown);
    } else {
        localtime_r(&seconds, &shown);
    }
    long offset = utc ? 0 : shown.tm_gmtoff;
    char zone[32];
    if (utc) {
        std::snprintf(zone, sizeof zone, "%s", style == TimeStyle::kIso ? "Z" : " UTC");
    } else {
        long minutes = (offset < 0 ? -offset : offset) / 60;
        std::snprintf(zone, sizeof zone, "%s%c%02ld:%02ld", style == TimeStyle::kIso ? "" : " ",
                      offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    }
    char text[96];
    if (style == TimeStyle::kIso) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%.3s%s",
                      shown.tm_year + 1900, shown.tm_mon + 1, shown.tm_mday, shown.tm_hour,
                      shown.tm_min, shown.tm_sec, utc_text.c_str() + 20, zone);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%s", shown.tm_year + 1900,
                      shown.tm_mon + 1, shown.tm_mday, shown.tm_hour, shown.tm_min, shown.tm_sec,
                      zone);
    }
    return text;
}

std::optional<std::string> ParseSinceText(const std::string& text) {
    // YYYY-MM-DD
    if (!Digits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2) ||
        text[7] != '-' || !Digits(text, 8, 2)) {
        return std::nullopt;
    }
    int year = Number(text, 0, 4);
    int month = Number(text, 5, 2);
    int day = Number(text, 8, 2);
    // A day the month has: 2026-02-30 is no date.
    constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 ||
        day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return std::nullopt;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    size_t at = 10;
    if (at < text.size()) {
        if ((text[at] != 'T' && text[at] != ' ') || !Digits(text, at + 1, 2) ||
            at + 3 >= text.size() || text[at + 3] != ':' || !Digits(text, at + 4, 2)) {
            return std::nullopt;
        }
        hour = Number(text, at + 1, 2);
        minute = Number(text, at + 4, 2);
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2)) {
                return std::nullopt;
            }
            second = Number(text, at + 1, 2);
            at += 3;
        }
        if (at < text.size() && text[at] == 'Z') {
            ++at;
        }
        if (at != text.size() || hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
    }
    char normal[64];
    std::snprintf(normal, sizeof normal, "%.10sT%02d:%02d:%02d.000Z", text.c_str(), hour, minute,
                  second);
    return std::string(normal);
}

std::string ModelText(uint16_t device_type) {
    switch (device_type) {
        case kTypeKlv20:
            return "KLV20";
        case kTypeKlv21:
            return "KLV21";
        case kTypeKlv23:
        case kTypeKlv23Alternate:
            return "KLV23";
        default:
            return std::to_string(device_type);
    }
}

// The last digit is the build, the two before it the minor version, the rest the major: 1261 gives
// 1, 26 and 1. The padding keeps 1051 as "1.05.1" rather than "1.5.1".
std::string FirmwareText(uint32_t firmware_number) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u.%u", firmware_number / 1000,
                  (firmware_number / 10) % 100, firmware_number % 10);
    return text;
}

std::string ResultCodeText(int32_t code) {
    return ShownCodeText(code);
}

std::string ResultMeaning(int32_t code) {
    return CodeTextsOf(code).meaning;
}

}  // namespace morvane
