/*
 * Puts a program and its handed files into a fresh folder that lasts as long as the returned
 * object, so the caller keeps it until the program has ended.
 */
#include "update/private_copy.h"

#include <unistd.h>

#include <cstdlib>

#include "base/file_utils.h"

namespace morvane {

std::unique_ptr<PrivateRunCopy> PrivateRunCopy::Make(const std::string& private_folder,
                                                     const std::string& name,
                                                     const std::vector<uint8_t>& content,
                                                     const std::vector<HandedFile>& beside) {
    // An empty folder name would turn the template below into "/run-XXXXXX", at the root.
    if (private_folder.empty() || !MakePrivateFolder(private_folder)) {
        return nullptr;
    }
    // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
    std::string folder = private_folder + "/run-XXXXXX";
    // mkdtemp replaces the X's in place, so folder then holds the real name.
    if (::mkdtemp(folder.data()) == nullptr) {
        return nullptr;
    }
    // Owned from here on: a step that fails removes what was made.
    std::unique_ptr<PrivateRunCopy> copy(new PrivateRunCopy(folder));
    copy->path_ = folder + "/" + name;
    if (!WriteNewFile(copy->path_, content, 0700)) {
        return nullptr;
    }
    copy->files_.push_back(copy->path_);
    for (const HandedFile& file : beside) {
        // The name is joined unchecked; callers pass plain file names only.
        std::string path = folder + "/" + file.name;
        if (!WriteNewFile(path, file.content, 0600)) {
            return nullptr;
        }
        copy->files_.push_back(path);
    }
    return copy;
}

PrivateRunCopy::~PrivateRunCopy() {
    // rmdir removes only an empty folder, so the files go first.
    for (const std::string& file : files_) {
        ::unlink(file.c_str());
    }
    ::rmdir(folder_.c_str());
}

}  // namespace morvane
