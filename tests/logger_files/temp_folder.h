/*
 * Gives a test its own uniquely named folder and builds paths and files in it; writing returns the
 * full path, which can go straight to the reader under test.
 */
#pragma once
// A fresh folder under the temporary directory, removed with its contents at
// the end of the test.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "logger_files/folder_files.h"

namespace morvane::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string; path_ keeps a
        // copy.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error_code a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(std::string_view name) const { return JoinFolderPath(path_, name); }
    std::string Write(std::string_view name, const std::vector<uint8_t>& bytes) const {
        std::string file = File(name);
        WriteWholeFile(file, bytes);
        return file;
    }
    std::string Write(std::string_view name, std::string_view text) const {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::string path_;
};

}  // namespace morvane::testing
