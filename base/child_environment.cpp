#include "base/child_environment.h"

#include <cctype>

#include "base/hex_digit.h"

namespace morvane {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// "scheme://user:password@host...": a colon in the part before the first '@'
// of the authority.
bool UrlWithPassword(std::string_view value) {
    size_t scheme_end = value.find("://");
    if (scheme_end == std::string_view::npos) {
        return false;
    }
    std::string_view authority = value.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    size_t at = authority.rfind('@');
    return at != std::string_view::npos &&
           authority.substr(0, at).find(':') != std::string_view::npos;
}

// "host=db password=secret", "...?password=secret", "sslpassword=",
// "?%70assword=": the keyword, spaces allowed before its '='.
bool PasswordKeyword(std::string_view value) {
    std::string lower = Lower(PercentDecoded(value));
    for (size_t at = lower.find("password"); at != std::string::npos;
         at = lower.find("password", at + 1)) {
        size_t next = at + 8;
        while (next < lower.size() && lower[next] == ' ') {
            ++next;
        }
        if (next < lower.size() && lower[next] == '=') {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsSecretEnvironmentEntry(std::string_view entry) {
    size_t equals = entry.find('=');
    std::string_view name = entry.substr(0, equals);
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
    for (const char* secret : {kLoggerPasswordVariable, kRecordsUrlVariable, kPgPasswordVariable}) {
        if (name == secret) {
            return true;
        }
    }
    return UrlWithPassword(value) || PasswordKeyword(value);
}

std::vector<std::string> ChildEnvironment(char* const* environment) {
    std::vector<std::string> kept;
    for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsSecretEnvironmentEntry(*entry)) {
            kept.emplace_back(*entry);
        }
    }
    return kept;
}

}  // namespace morvane
