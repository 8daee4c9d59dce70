#pragma once
// Finding and reading the resource files of a folder: language packages,
// layouts and their companions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The full path of a file in a folder: "/" is put between them unless the
// folder already ends with one.
std::string JoinFolderPath(std::string_view folder, std::string_view name);

// Full paths of the regular files of `folder` whose names end in `extension`
// (".lng", ".lyt"), compared without regard to letter case, as files copied
// from Windows may carry ".LNG". The list is sorted by file name so that a
// choice among equal files is the same on every machine. An empty folder text
// lists nothing, without touching the file system; a folder that cannot be
// read lists nothing.
std::vector<std::string> ListFolderFiles(std::string_view folder, std::string_view extension);

// The regular file `name` in `folder`: an exact match wins, otherwise a file
// whose name differs only in letter case (the names Windows users copy may
// differ in case). Empty when there is none.
std::string FindFile(std::string_view folder, std::string_view name);

// The file beside `path` whose name is the name of `path` with its extension
// (the part from the last ".") replaced by `extension`. An exact match wins;
// otherwise a file whose name differs only in letter case ("German.FNT" for
// "German.lng"). Empty when there is none.
std::string FindCompanionFile(const std::string& path, std::string_view extension);

enum class FileReadStatus {
    kOk,
    kCannotOpen,  // missing, not a regular file, or no access
    kReadFailed,  // opened, but reading it failed part-way
    kTooLarge,    // longer than the link's 16 MiB body limit (kResourceFileMaxBytes)
};

// Reads a whole regular file into `out` (replacing its contents). On any
// status but kOk, `out` is left empty.
FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// Reads the first `max_bytes` bytes of the regular file at `path` into `head`
// (fewer when the file is shorter). False when it cannot be opened or read.
bool ReadFileHead(const std::string& path, size_t max_bytes, std::vector<uint8_t>& head);

// Writes `bytes` to `path`, replacing the file. Used by the tools and tests
// that make example files.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace morvane
