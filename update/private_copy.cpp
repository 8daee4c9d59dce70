#include "update/private_copy.h"

#include <unistd.h>

#include <cstdlib>

#include "base/file_utils.h"

namespace morvane {

std::unique_ptr<PrivateRunCopy> PrivateRunCopy::Make(const std::string& private_folder,
                                                     const std::string& name,
                                                     const std::vector<uint8_t>& content) {
    if (private_folder.empty() || !MakePrivateFolder(private_folder)) {
        return nullptr;
    }
    // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
    std::string folder = private_folder + "/run-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        return nullptr;
    }
    std::string path = folder + "/" + name;
    if (!WriteNewFile(path, content, 0700)) {
        ::rmdir(folder.c_str());
        return nullptr;
    }
    return std::unique_ptr<PrivateRunCopy>(new PrivateRunCopy(folder, path));
}

PrivateRunCopy::~PrivateRunCopy() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
}

}  // namespace morvane
