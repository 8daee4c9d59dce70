#pragma once
// The one INI reader of the program, for morvane.ini and the firmware update
// index. It is ours rather than inih: the inih that Debian ships reads lines
// through a 200-byte buffer and reads the tail of a longer line (a long
// comment, a long value) as a line of its own, so a comment could turn into a
// setting. This reader takes every line whole, however long.
//
// Rules (those of the INI reader of the platform the index is written for):
// lines end with LF or CR LF; blanks around section names, keys and values
// are trimmed; "[name]" starts a section; a line starting with ';' is a
// comment (a ';' later in a line is part of the value); "key=value" splits at
// the first '='; lines without '=' are ignored. Names match without regard to
// case. A UTF-8 byte-order mark before the first line is not part of it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// One line of an INI text that is not blank and not a comment.
struct IniLine {
    enum class Kind { kSection, kEntry, kOther };
    Kind kind = Kind::kOther;
    int number = 0;       // from 1
    std::string section;  // kSection: its name; kEntry: the section it is in
    std::string key;      // kEntry
    std::string value;    // kEntry
    std::string text;     // the line as written, trimmed
};

// Calls `line` for every line of `text` that is not blank or a comment, in
// file order.
void ForEachIniLine(std::string_view text, const std::function<void(const IniLine& line)>& line);

// Calls `entry` with section, key and value for every key line of `text`, in
// file order.
void ForEachIniEntry(std::string_view text,
                     const std::function<void(const std::string& section, const std::string& key,
                                              const std::string& value)>& entry);

// The value of the first `key` line in `section`; nothing when missing.
std::optional<std::string> FindIniValue(std::string_view text, const std::string& section,
                                        const std::string& key);

// True when two section or key names are the same without regard to case.
bool SameIniName(std::string_view a, std::string_view b);

// INI files are small: 1 MiB is far above any real one.
inline constexpr uint64_t kIniFileMaxBytes = uint64_t{1} << 20;

// Reads an INI file whole (see ReadWholeRegularFile: without blocking, a
// regular file only, at most kIniFileMaxBytes). False with `reason` set.
bool ReadIniFile(const std::string& path, std::string& text, std::string& reason);

}  // namespace morvane
