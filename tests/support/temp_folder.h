#pragma once
// A fresh folder under the temporary directory, removed with its contents
// when the object goes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` inside the folder (it need not exist).
    std::string File(std::string_view name) const;
    // Writes a file inside the folder; returns its path.
    std::string Write(std::string_view name, std::string_view bytes) const;
    std::string Write(std::string_view name, const std::vector<uint8_t>& bytes) const;

private:
    std::string path_;
};

// The whole file at `path` (empty when it cannot be read).
std::string ReadFileBytes(const std::string& path);

}  // namespace morvane::testing
