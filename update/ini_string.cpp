#include "update/ini_string.h"

#include <strings.h>

#include "base/file_utils.h"

namespace morvane {

// The index is read with a small line reader of our own rather than inih: the
// inih that Debian ships cuts lines at 200 characters, and values of up to 259
// characters must come back whole. The rules are those of the INI reader of the
// platform the index is written for: blanks around names and values are
// trimmed, names match without regard to case, the first match wins, and a ';'
// starts a comment only at the beginning of a line.

namespace {

constexpr uint64_t kIniFileMaxBytes = 1 << 20;

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end + 1 - begin);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// The value of key in section of the text; nothing when missing.
std::optional<std::string> FindValue(const std::string& text, const std::string& key,
                                     const std::string& section) {
    bool in_section = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        line = Trim(line);
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            size_t close = line.find(']');
            std::string name =
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            in_section = SameName(name, section);
            continue;
        }
        size_t equals = line.find('=');
        if (in_section && equals != std::string::npos &&
            SameName(Trim(line.substr(0, equals)), key)) {
            return Trim(line.substr(equals + 1));
        }
    }
    return std::nullopt;
}

}  // namespace

std::string ExpandIniEscapes(std::string value) {
    ReplaceAll(value, "\\n", "\n");
    ReplaceAll(value, "\\r", "\r");
    return value;
}

std::string ReadIniStringFromText(const std::string& key, const std::string& default_value,
                                  const std::string& section, const std::string& text) {
    std::string value = default_value;
    if (auto found = FindValue(text, key, section)) {
        value = *found;
    }
    if (value.size() > kIniValueMaxChars) {
        value.resize(kIniValueMaxChars);
    }
    return ExpandIniEscapes(value);
}

std::string ReadIniString(const std::string& key, const std::string& default_value,
                          const std::string& section, const std::string& path) {
    auto bytes = ReadRegularFile(path, kIniFileMaxBytes);
    std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    return ReadIniStringFromText(key, default_value, section, text);
}

}  // namespace morvane
