#pragma once
// File helpers of the update check. Everything that lands on disk is written
// under a temporary name in the target's own folder and renamed into place only
// when whole, so a reader never sees a truncated file under the real name, and
// a link planted at the real name is replaced rather than followed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// Writes bytes to path atomically (temporary file in the same folder, fsync,
// rename). The new file gets mode 0644. False on any failure;
// the temporary file is removed then.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// Reads a whole regular file without following a link at its last component.
// Nothing when it is missing, a link, not a regular file or larger than maxBytes.
std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path,
                                                    uint64_t max_bytes = uint64_t{1} << 30);

// True when something (file, folder or link) exists at path.
bool PathExists(const std::string& path);

// Creates path and every missing folder above it (mode 0777 less the umask).
// True when the folder exists afterwards.
bool MakeFolders(const std::string& path);

// $TMPDIR when set and absolute, otherwise "/tmp"; no trailing slash.
std::string TemporaryFolder();

}  // namespace morvane
