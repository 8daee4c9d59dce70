#pragma once
// Reading config.xml into profiles, and finding a profile by name.
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/element_span.h"
#include "profiles/profile.h"

namespace morvane {

// The loaded profiles in file order. Each Profile stays at its address for the
// life of the list, so a non-owning pointer to one (the selected profile) is safe.
using ProfileList = std::vector<std::unique_ptr<Profile>>;

// Reads the profile file. Never fails: a missing, unreadable or malformed file
// (or one without the root element or without a profile list) gives an empty
// list. Start/Stop of timed start modes are moved forward by whole days until
// they are no longer in the past, against the current local time.
ProfileList LoadProfiles(const std::string& file_name);
// The same with the current time given (seconds since 1970), for tests.
ProfileList LoadProfiles(const std::string& file_name, std::time_t now);
// The same, with the reason when the list is empty ("config.xml: not found",
// "config.xml: line 3, column 5: Error reading end tag."). The file is read
// once, without blocking, up to 64 MiB; nesting deeper than 256 levels is
// refused before parsing. A file that starts with a UTF-8 byte-order mark or
// declares encoding="UTF-8" is read as UTF-8 and its texts converted to
// Windows-1252; others are read byte for byte.
ProfileList LoadProfiles(const std::string& file_name, std::string& reason);
ProfileList LoadProfiles(const std::string& file_name, std::time_t now, std::string& reason);

// The same from the file's bytes already in memory (`file_name` only names it
// in `reason`). Without `now` Start and Stop stay as written. `spans`, when
// given, receives where each profile's element stands in `raw`, in list
// order (nothing where it could not be found).
ProfileList ReadProfileText(const std::string& raw, const std::string& file_name,
                            std::optional<std::time_t> now, std::string& reason,
                            std::vector<std::optional<ByteSpan>>* spans = nullptr);

// Whether the reader takes these bytes as UTF-8 (a byte-order mark, or a
// declaration that names UTF-8); otherwise they are Windows-1252.
bool ProfileTextIsUtf8(std::string_view raw);

// A text as the reader keeps it: the parser condenses white space (none at
// the ends, one blank for a run of them), so "Cold  chain " is read as
// "Cold chain". Names are compared in this form.
std::string TextAsRead(std::string_view text);

// The first profile whose Name equals name byte for byte; nullptr when none.
Profile* FindProfileByName(const ProfileList& profiles, const std::string& name);

}  // namespace morvane
