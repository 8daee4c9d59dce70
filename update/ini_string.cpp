#include "update/ini_string.h"

#include "base/file_utils.h"
#include "base/ini_reader.h"

namespace morvane {

// The index is read with the program's one INI reader (base/ini_reader.h),
// whose rules are those of the INI reader of the platform the index is
// written for: the first match wins, values of up to 259 characters come back
// whole. The file itself is opened without following a link (the package
// folder may be shared).

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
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
    if (auto found = FindIniValue(text, section, key)) {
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
