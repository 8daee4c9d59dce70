/*
 * Calendar fields become text through strftime_l with a locale built from the environment, and the
 * result is then converted to Windows-1252. Both public functions take the locale from
 * CurrentUserLocale, which keeps one per thread and rebuilds it when the relevant environment
 * variables change. When the locale cannot be made or no converter opens, the code falls back to
 * the "C" locale or to the unconverted bytes instead of failing.
 */
#include "profiles/locale_time.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace morvane {

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The user's time locale, made anew when the environment names another one.
// One per thread: the summary and the watch thread both format times.
class UserLocale {
public:
    ~UserLocale() {
        if (locale_ != nullptr) {
            freelocale(locale_);
        }
    }
    locale_t Get() {
        // These are the variables newlocale consults for the two categories; the separators keep
        // neighbouring values from running together.
        std::string key = EnvOrEmpty("LC_ALL") + "|" + EnvOrEmpty("LC_TIME") + "|" +
                          EnvOrEmpty("LC_CTYPE") + "|" + EnvOrEmpty("LANG");
        if (locale_ == nullptr || key != key_) {
            if (locale_ != nullptr) {
                freelocale(locale_);
            }
            // LC_CTYPE is needed too: it sets the codeset of the texts, which ToWindows1252 asks
            // for.
            locale_ = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", nullptr);
            if (locale_ == nullptr) {
                locale_ = newlocale(LC_ALL_MASK, "C", nullptr);
            }
            // Also stored after the fallback, so a missing locale is not looked up again on every
            // call.
            key_ = std::move(key);
        }
        return locale_;
    }

private:
    std::string key_;
    locale_t locale_ = nullptr;
};

// The handle stays owned by the thread's UserLocale: callers must not free it, and a later call
// may replace it.
locale_t CurrentUserLocale() {
    thread_local UserLocale locale;
    return locale.Get();
}

// Texts of a multi-byte locale are brought to Windows-1252 like every other
// text of the core; plain ASCII needs nothing.
std::string ToWindows1252(const std::string& text, locale_t locale) {
    bool ascii = true;
    for (unsigned char c : text) {
        ascii = ascii && c < 0x80;
    }
    if (ascii) {
        return text;
    }
    const char* codeset = nl_langinfo_l(CODESET, locale);
    if (codeset == nullptr || std::strcmp(codeset, "CP1252") == 0) {
        return text;
    }
    iconv_t cd = iconv_open("WINDOWS-1252//TRANSLIT", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string in = text;
    std::string out(text.size() * 2 + 8, '\0');
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    while (in_left > 0) {
        if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
            if (out_left == 0) {
                break;
            }
            // A character without a Windows-1252 form: a question mark.
            *out_ptr++ = '?';
            --out_left;
            ++in_ptr;
            --in_left;
            // Skips the remaining bytes of a UTF-8 character, so it yields one question mark and
            // not one for each byte.
            while (in_left > 0 && (static_cast<unsigned char>(*in_ptr) & 0xC0) == 0x80) {
                ++in_ptr;
                --in_left;
            }
        }
    }
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace

std::string LocaleDateTimeText(const CalendarTime& fields, uint32_t flags) {
    std::tm tm{};
    tm.tm_year = fields.year - 1900;
    tm.tm_mon = fields.month - 1;
    tm.tm_mday = fields.day;
    tm.tm_hour = fields.hour;
    tm.tm_min = fields.minute;
    tm.tm_sec = fields.second;
    // strftime does not work the weekday out, and some locales print it in %x.
    tm.tm_wday = fields.day_of_week;
    tm.tm_isdst = -1;
    const bool midnight = fields.hour == 0 && fields.minute == 0 && fields.second == 0;
    const char* pattern = "%x %X";
    // Checked first, so midnight still prints as a time when only the time is asked for.
    if (flags & kFormatTimeOnly) {
        pattern = "%X";
    } else if ((flags & kFormatDateOnly) || midnight) {
        pattern = "%x";
    }
    locale_t locale = CurrentUserLocale();
    char buffer[256];
    size_t length = strftime_l(buffer, sizeof buffer, pattern, &tm, locale);
    return ToWindows1252(std::string(buffer, length), locale);
}

bool LocaleUsesTwelveHourClock() {
    const char* format = nl_langinfo_l(T_FMT, CurrentUserLocale());
    if (format == nullptr) {
        return false;
    }
    // %r is the locale's 12-hour time; %I and %l are 12-hour hours.
    return std::strstr(format, "%r") != nullptr || std::strstr(format, "%I") != nullptr ||
           std::strstr(format, "%l") != nullptr;
}

}  // namespace morvane
