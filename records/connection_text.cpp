#include "records/connection_text.h"

#include <strings.h>

namespace morvane {

namespace {

constexpr const char* kMask = "***";

bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    size_t length = std::char_traits<char>::length(prefix);
    return text.size() - at >= length && ::strncasecmp(text.c_str() + at, prefix, length) == 0;
}

// Masks the value of every "password=" that starts at a word boundary. In a
// URI the value ends at '&' or '#'; in the key=value form at a blank, or at
// the closing quote of a quoted value.
void MaskPasswordKeys(std::string& text, bool uri) {
    for (size_t at = 0; (at = text.find('=', at)) != std::string::npos; ++at) {
        size_t key_end = at;
        while (key_end > 0 && (text[key_end - 1] == ' ' || text[key_end - 1] == '\t')) {
            --key_end;
        }
        constexpr size_t kKeyLength = 8;  // "password"
        if (key_end < kKeyLength || !StartsWithNoCase(text, key_end - kKeyLength, "password")) {
            continue;
        }
        size_t key_start = key_end - kKeyLength;
        char before = key_start > 0 ? text[key_start - 1] : ' ';
        if (!(before == ' ' || before == '\t' || before == '?' || before == '&')) {
            continue;
        }
        size_t value = at + 1;
        while (!uri && value < text.size() && (text[value] == ' ' || text[value] == '\t')) {
            ++value;
        }
        size_t end = value;
        if (uri) {
            end = text.find_first_of("&#", value);
        } else if (value < text.size() && text[value] == '\'') {
            for (end = value + 1; end < text.size() && text[end] != '\''; ++end) {
                end += text[end] == '\\' ? 1 : 0;
            }
            end = end < text.size() ? end + 1 : end;
        } else {
            end = text.find_first_of(" \t", value);
        }
        end = end == std::string::npos ? text.size() : end;
        text.replace(value, end - value, kMask);
        at = value;
    }
}

}  // namespace

bool IsPostgresAddress(const std::string& address) {
    return StartsWithNoCase(address, 0, "postgresql://") ||
           StartsWithNoCase(address, 0, "postgres://");
}

std::string OneSentence(const std::string& message) {
    std::string line;
    size_t at = 0;
    while (at < message.size() && line.empty()) {
        size_t end = message.find('\n', at);
        end = end == std::string::npos ? message.size() : end;
        line = message.substr(at, end - at);
        size_t first = line.find_first_not_of(" \t\r");
        size_t last = line.find_last_not_of(" \t\r");
        line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        at = end + 1;
    }
    for (const char* severity : {"FATAL:", "ERROR:", "WARNING:", "PANIC:"}) {
        if (StartsWithNoCase(line, 0, severity)) {
            size_t text = line.find_first_not_of(" \t", std::char_traits<char>::length(severity));
            line = text == std::string::npos ? std::string() : line.substr(text);
            break;
        }
    }
    return line;
}

std::string MaskConnectionPassword(const std::string& address) {
    std::string text = address;
    if (!IsPostgresAddress(text)) {
        MaskPasswordKeys(text, false);
        return text;
    }
    // postgresql://[user[:password]@][host][:port][,...][/dbname][?params]
    size_t authority = text.find("://") + 3;
    size_t authority_end = text.find_first_of("/?#", authority);
    authority_end = authority_end == std::string::npos ? text.size() : authority_end;
    size_t at = text.rfind('@', authority_end);
    if (at != std::string::npos && at >= authority) {
        size_t colon = text.find(':', authority);
        if (colon != std::string::npos && colon < at) {
            text.replace(colon + 1, at - colon - 1, kMask);
        }
    }
    MaskPasswordKeys(text, true);
    return text;
}

}  // namespace morvane
