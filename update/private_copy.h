#pragma once
// A program to run, copied into a new folder of our own (mode 0700 inside the
// per-user private folder), so that nobody else can swap it between its check
// and its start; files it is handed (a verified firmware package) lie beside
// it there. Removed with its folder when the object ends.
//
// An in-memory file started with fexecve would need its descriptor left open
// across the start for a script (the interpreter opens /dev/fd/N), which would
// hand that descriptor to the program; a private copy has no such leak.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvane {

// A file handed to the program: its plain file name and its bytes.
struct HandedFile {
    std::string name;
    std::vector<uint8_t> content;
};

class PrivateRunCopy {
public:
    // Writes content as an executable file named name (a plain file name) in a
    // new folder inside private_folder, and each handed file beside it (mode
    // 0600). Nothing when any step fails (whatever was made is removed).
    static std::unique_ptr<PrivateRunCopy> Make(const std::string& private_folder,
                                                const std::string& name,
                                                const std::vector<uint8_t>& content,
                                                const std::vector<HandedFile>& beside = {});
    ~PrivateRunCopy();
    PrivateRunCopy(const PrivateRunCopy&) = delete;
    PrivateRunCopy& operator=(const PrivateRunCopy&) = delete;

    const std::string& Path() const { return path_; }

private:
    explicit PrivateRunCopy(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
    std::string path_;
    std::vector<std::string> files_;  // every file made, the program first
};

}  // namespace morvane
