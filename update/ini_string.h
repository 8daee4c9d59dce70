#pragma once
// Reading one value of an INI file (sections in square brackets, key=value
// lines), as the update check reads its index.
#include <optional>
#include <string>

namespace morvane {

// Longest value ReadIniString gives back; longer values are cut.
inline constexpr size_t kIniValueMaxChars = 259;

// The value of key in section of the INI file at path, at most 259 characters;
// defaultValue when the file, the section or the key is missing. Section and
// key names match without regard to case; the first matching line wins.
// Afterwards every backslash-n in the value becomes a line feed and every
// backslash-r a carriage return.
std::string ReadIniString(const std::string& key, const std::string& default_value,
                          const std::string& section, const std::string& path);

// The same over the INI text itself (the bytes as downloaded).
std::string ReadIniStringFromText(const std::string& key, const std::string& default_value,
                                  const std::string& section, const std::string& text);

// The backslash rule on its own: "\n" (two characters) becomes a line feed,
// then "\r" becomes a carriage return.
std::string ExpandIniEscapes(std::string value);

}  // namespace morvane
