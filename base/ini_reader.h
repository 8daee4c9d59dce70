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
// case.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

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
