#pragma once
// A small tmpfs of its own, so that a test can fill a disk: mounted when the
// test may mount one (as root, which CI runs as), otherwise not, with the
// reason for the skip.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace morvane::testing {

class SmallDisk {
public:
    explicit SmallDisk(size_t bytes) {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            reason_ = std::string("a tmpfs cannot be mounted here (") + std::strerror(errno) +
                      "); a full disk is tested where it can";
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.Path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Path() const { return folder_.Path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }

    // Fills what is left with a file of its own; the file is kept.
    void Fill() const {
        std::ofstream filler(File(".filler"), std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }

private:
    TempFolder folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace morvane::testing
