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

// Size limits of the files the program reads whole.
inline constexpr uint64_t kMiB = uint64_t{1} << 20;
// config.xml: far above any real profile list, far below what would strain memory.
inline constexpr uint64_t kProfileFileMaxBytes = 64 * kMiB;
// Language packages, layouts, companions: a logger cannot take a body longer
// than the link's 16 MiB limit in one item write.
inline constexpr uint64_t kResourceFileMaxBytes = 16 * kMiB;
// Small settings and plan files (morvane.ini, --simulate, --password-file).
inline constexpr uint64_t kSmallFileMaxBytes = 1 * kMiB;

// Reads a whole file that must be a regular file (a link to one is followed).
// It is opened without blocking, so a FIFO or device put in its place never
// holds the program; it is checked with fstat before anything is read, and
// read once into a buffer of its size. False with `reason` set ("not found",
// "not a regular file", "larger than 64 MiB", "cannot be read: <error>") on
// failure; `bytes` is then empty. `mode`, when given, gets the permission
// bits of the file that was read (from the same fstat).
bool ReadWholeRegularFile(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& bytes,
                          std::string& reason, uint32_t* mode = nullptr);

// True when something (file, folder or link) exists at path.
bool PathExists(const std::string& path);

// Creates path and every missing folder above it (mode 0777 less the umask).
// True when the folder exists afterwards.
bool MakeFolders(const std::string& path);

// $TMPDIR when set and absolute, otherwise "/tmp"; no trailing slash.
std::string TemporaryFolder();

// Makes path a folder of this user's alone: created with mode 0700 when
// missing; false when what is there is a link, not a folder, owned by another
// user or open to group or others (someone planted it).
bool MakePrivateFolder(const std::string& path);

// The per-user folder for copies and temporary files that nobody else may
// plant or swap: "$XDG_RUNTIME_DIR/morvane" when the runtime folder is set,
// ours and private, otherwise TemporaryFolder() + "/morvane-<uid>". Made when
// missing; the empty text when it cannot be made or fails the checks of
// MakePrivateFolder.
std::string PrivateFolder();

// Creates a new file at path with mode (never opening an existing file or a
// link) and writes bytes. False on any failure; the file is removed then.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode);

}  // namespace morvane
