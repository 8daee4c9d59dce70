#include "records/connection_text.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "base/hex_digit.h"

namespace morvane {

namespace {

constexpr const char* kMask = "***";

// The check of at comes first because size() - at is unsigned and would wrap to a huge number for
// a position past the end.
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    size_t length = std::char_traits<char>::length(prefix);
    return at <= text.size() && text.size() - at >= length &&
           ::strncasecmp(text.c_str() + at, prefix, length) == 0;
}

// A quoted key=value value without its quotes and backslashes.
std::string Unquoted(const std::string& value) {
    if (value.size() < 2 || value.front() != '\'') {
        return value;
    }
    std::string out;
    // A backslash makes the next character literal: the body adds an escaped quote to out, and the
    // loop condition does not see it as the closing one.
    for (size_t i = 1; i < value.size() && value[i] != '\''; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        out += value[i];
    }
    return out;
}

// An empty secret must stay out: MaskLibraryMessage would find it at every position and never
// finish. A password without escapes has equal raw and decoded forms and is stored once.
void AddSecret(ConnectionText& connection, const std::string& secret) {
    if (!secret.empty() && secret != kMask &&
        std::find(connection.secrets.begin(), connection.secrets.end(), secret) ==
            connection.secrets.end()) {
        connection.secrets.push_back(secret);
    }
}

// The keywords whose value libpq takes as a password.
bool IsPasswordKeyword(const std::string& key) {
    return ::strcasecmp(key.c_str(), "password") == 0 ||
           ::strcasecmp(key.c_str(), "sslpassword") == 0;
}

bool IsKeyCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '%';
}

// Masks the value of every keyword libpq takes as a password ("password=",
// "sslpassword=") that starts at a word boundary; in a URI the name may be
// percent-encoded ("?%70assword="), as libpq decodes it. In a URI the value
// ends at '&'; in the key=value form at a blank, or at the closing quote of a
// quoted value.
void MaskPasswordKeys(ConnectionText& connection, bool uri) {
    std::string& text = connection.shown;
    for (size_t at = 0; (at = text.find('=', at)) != std::string::npos; ++at) {
        size_t key_end = at;
        while (key_end > 0 && (text[key_end - 1] == ' ' || text[key_end - 1] == '\t')) {
            --key_end;
        }
        size_t key_start = key_end;
        while (key_start > 0 && IsKeyCharacter(text[key_start - 1])) {
            --key_start;
        }
        std::string key = text.substr(key_start, key_end - key_start);
        if (!IsPasswordKeyword(key) && !(uri && IsPasswordKeyword(PercentDecoded(key)))) {
            continue;
        }
        char before = key_start > 0 ? text[key_start - 1] : ' ';
        if (!(before == ' ' || before == '\t' || before == '?' || before == '&' || before == '"' ||
              before == '\n')) {
            continue;
        }
        size_t value = at + 1;
        while (!uri && value < text.size() && (text[value] == ' ' || text[value] == '\t')) {
            ++value;
        }
        size_t end = value;
        if (uri) {
            end = text.find('&', value);
        } else if (value < text.size() && text[value] == '\'') {
            for (end = value + 1; end < text.size() && text[end] != '\''; ++end) {
                end += text[end] == '\\' ? 1 : 0;
            }
            end = end < text.size() ? end + 1 : end;
        } else {
            end = text.find_first_of(" \t\n\"", value);
        }
        end = end == std::string::npos ? text.size() : std::min(end, text.size());
        std::string secret = text.substr(value, end - value);
        AddSecret(connection, secret);
        AddSecret(connection, uri ? PercentDecoded(secret) : Unquoted(secret));
        text.replace(value, end - value, kMask);
        at = value;
    }
}

// postgresql://[user[:password]@][host][:port][,...][/dbname][?params]. The
// password may hold any character when written unencoded, so it runs from
// the first ':' of the user part to the last '@' of the address: a password
// is masked too much rather than shown.
void MaskUri(ConnectionText& connection) {
    std::string& text = connection.shown;
    size_t authority = text.find("://") + 3;
    size_t at = text.rfind('@');
    if (at != std::string::npos && at >= authority) {
        // In "u:p@w@host" the first ':' and the last '@' enclose "p@w", which leaves "u:***@host".
        // Without a ':' before that '@' there is only a user name and nothing is replaced.
        size_t colon = text.find(':', authority);
        if (colon != std::string::npos && colon < at) {
            std::string secret = text.substr(colon + 1, at - colon - 1);
            AddSecret(connection, secret);
            AddSecret(connection, PercentDecoded(secret));
            text.replace(colon + 1, at - colon - 1, kMask);
        }
    }
    MaskPasswordKeys(connection, true);
}

}  // namespace

bool IsPostgresAddress(const std::string& address) {
    return StartsWithNoCase(address, 0, "postgresql://") ||
           StartsWithNoCase(address, 0, "postgres://");
}

ConnectionText ParseConnectionText(const std::string& address) {
    ConnectionText connection;
    connection.shown = address;
    // Any scheme: an address of the wrong kind is shown in a message too.
    size_t scheme_end = address.find("://");
    if (scheme_end != std::string::npos && scheme_end > 0 &&
        address.find_first_of(" \t=") > scheme_end) {
        MaskUri(connection);
    } else {
        MaskPasswordKeys(connection, false);
    }
    // Longest first, so that a secret holding another is masked whole.
    std::sort(connection.secrets.begin(), connection.secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return connection;
}

std::string MaskConnectionPassword(const std::string& address) {
    return ParseConnectionText(address).shown;
}

std::string MaskLibraryMessage(const std::string& message, const ConnectionText& connection) {
    std::string text = message;
    for (const std::string& secret : connection.secrets) {
        for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos;) {
            text.replace(at, secret.size(), kMask);
            // Steps over the mask just written; a secret such as "*" would otherwise match inside
            // it without end.
            at += 3;
        }
    }
    // An address the message repeats: up to the quote or line end around it.
    for (size_t at = 0; at < text.size(); ++at) {
        if (!StartsWithNoCase(text, at, "postgresql://") &&
            !StartsWithNoCase(text, at, "postgres://")) {
            continue;
        }
        char quote = at > 0 ? text[at - 1] : '\0';
        size_t end = quote == '"' || quote == '\'' ? text.find(quote, at) : text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string shown = MaskConnectionPassword(text.substr(at, end - at));
        text.replace(at, end - at, shown);
        at += shown.size();
    }
    // Catches password keys outside an address. Only the text is wanted here; the secrets
    // collected in keys are dropped.
    ConnectionText keys;
    keys.shown = text;
    MaskPasswordKeys(keys, false);
    return keys.shown;
}

std::string OneSentence(const std::string& message) {
    std::string line = message.substr(0, message.find('\n'));
    for (const char* severity : {"FATAL:", "ERROR:", "WARNING:", "PANIC:", "NOTICE:"}) {
        if (StartsWithNoCase(line, 0, severity)) {
            line.erase(0, std::char_traits<char>::length(severity));
            break;
        }
    }
    std::string out;
    for (char c : line) {
        // As a signed char, UTF-8 bytes from 0x80 up would be negative and fall into the control
        // range.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
        if (c == ' ' && (out.empty() || out.back() == ' ')) {
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

}  // namespace morvane
