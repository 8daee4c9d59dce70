/*
 * Cuts INI text into lines and hands each meaningful one to a callback. ForEachIniLine does all
 * the splitting; ForEachIniEntry narrows it to key lines and FindIniValue searches those, so the
 * three follow the same rules. ReadIniFile only loads the text and parses nothing.
 */
#include "base/ini_reader.h"

#include <cctype>
#include <vector>

#include "base/file_utils.h"

namespace morvane {

namespace {

std::string_view Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end + 1 - begin);
}

}  // namespace

bool SameIniName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, so bytes from 0x80 up must be
        // cast to unsigned char first.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

void ForEachIniLine(std::string_view text, const std::function<void(const IniLine& line)>& line) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    // One object serves the whole walk. Its section stays set until the next heading, which is how
    // entries learn their section, while key and value are cleared for each line. A callback that
    // keeps a line must copy it.
    IniLine current;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view written = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank lines and comments are skipped, so the numbers match the file.
        ++current.number;
        if (!written.empty() && written.back() == '\r') {
            written.remove_suffix(1);
        }
        written = Trim(written);
        if (written.empty() || written[0] == ';') {
            continue;
        }
        current.text = std::string(written);
        current.key.clear();
        current.value.clear();
        if (written[0] == '[') {
            // In "[main] x" the bracket closes at 5, so 4 characters from index 1 give "main".
            // Without a ']' the rest of the line is the name.
            size_t close = written.find(']');
            current.kind = IniLine::Kind::kSection;
            current.section = std::string(Trim(written.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
        } else if (size_t equals = written.find('='); equals != std::string_view::npos) {
            current.kind = IniLine::Kind::kEntry;
            current.key = std::string(Trim(written.substr(0, equals)));
            current.value = std::string(Trim(written.substr(equals + 1)));
        } else {
            current.kind = IniLine::Kind::kOther;
        }
        line(current);
    }
}

void ForEachIniEntry(std::string_view text,
                     const std::function<void(const std::string& section, const std::string& key,
                                              const std::string& value)>& entry) {
    ForEachIniLine(text, [&entry](const IniLine& line) {
        if (line.kind == IniLine::Kind::kEntry) {
            entry(line.section, line.key, line.value);
        }
    });
}

std::optional<std::string> FindIniValue(std::string_view text, const std::string& section,
                                        const std::string& key) {
    std::optional<std::string> found;
    ForEachIniEntry(text, [&](const std::string& s, const std::string& k, const std::string& v) {
        // The walk cannot be stopped early, so the test of found makes the first match win over
        // later ones.
        if (!found && SameIniName(s, section) && SameIniName(k, key)) {
            found = v;
        }
    });
    return found;
}

bool ReadIniFile(const std::string& path, std::string& text, std::string& reason) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeRegularFile(path, kIniFileMaxBytes, bytes, reason)) {
        text.clear();
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace morvane
