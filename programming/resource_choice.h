#pragma once
// Which language package and which layout fit a logger and a profile.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logger_files/language_package.h"
#include "logger_files/layout_file.h"

namespace morvane {

// The formats a logger accepts; 0 means not known.
struct LoggerFormats {
    uint16_t language_format = 0;
    uint16_t layout_format = 0;
};

// Item 18, the list of accepted formats:
//   @0 len 2  count (i16)
//   then count entries of 4 bytes: kind (i16), value (u16)
// Kind 0 sets the language format, kind 1 the layout format, other kinds are
// ignored. Entries beyond the answer's length are not read.
void ApplyFormatList(const std::vector<uint8_t>& answer, LoggerFormats& formats);

// Items 16 and 15 (the language package and layout stored on the logger)
// start with the file's header; the format is the u16 at offset 6. An answer
// too short to hold it gives 0 (not known).
uint16_t FormatFromStoredHeader(const std::vector<uint8_t>& answer);

// The index of the package to send, or none. A package fits when its format
// is the logger's language format and its language the profile's; among
// fitting packages the highest version (signed, at least 0) wins, and of equal
// versions the later one in the list. An unknown format (0) fits nothing.
std::optional<size_t> ChooseLanguagePackage(const std::vector<LanguagePackage>& packages,
                                            uint16_t language_format, int32_t language);

// The name a layout of the standard format is chosen by.
inline constexpr const char* kStandardLayoutName = "Standard vorrel";

// The name a profile's Layout chooses the file by: "Standard vorrel" for the
// standard format, whatever the file holds; otherwise the file's name up to
// its first zero byte.
std::string ProfileLayoutName(const LayoutFile& layout);

// The index of the layout to send, or none: the first layout whose format is
// the logger's layout format and whose name equals `layout` (case-sensitive).
// For the standard format 100 the name compared is "Standard vorrel",
// whatever the file holds; otherwise the file's name up to its first zero
// byte. An unknown format (0) fits nothing.
std::optional<size_t> ChooseLayout(const std::vector<LayoutFile>& layouts, uint16_t layout_format,
                                   const std::string& layout);

// The package and layout of `folder` that programming sends to a logger with
// `formats` for `language` and `layout` (none where nothing fits).
struct ChosenResources {
    std::optional<LanguagePackage> package;
    std::optional<LayoutFile> layout;
};
ChosenResources ChooseResources(const std::string& folder, const LoggerFormats& formats,
                                int32_t language, const std::string& layout);

}  // namespace morvane
