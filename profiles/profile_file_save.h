#pragma once
// Saving config.xml so that it is never left damaged: the new bytes go to a
// temporary file beside it, are synced and renamed over it; the previous file
// is kept as "<name>.bak". A file that changed on disk since it was read (by
// another station or an editor) is not overwritten.
#include <string>
#include <string_view>

namespace morvane {

enum class SaveStatus { kSaved, kChangedOnDisk, kFailed };

struct SaveResult {
    SaveStatus status = SaveStatus::kFailed;
    std::string reason;  // "config.xml: changed on disk since it was read"
};

// Writes `bytes` over the file at `path` when it still holds `expected`.
SaveResult SaveProfileFile(const std::string& path, std::string_view expected,
                           std::string_view bytes);

}  // namespace morvane
