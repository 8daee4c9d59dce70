/*
 * Hands the caller a sibling name to fill, then renames that file onto the target in one step.
 */
#include "app/part_file.h"

#include <cstdio>

namespace morvane {

bool SaveThroughPartFile(
    const std::string& path,
    const std::function<bool(const std::string& part, std::string& error)>& write,
    std::string& error) {
    std::string part = path + ".part";
    error.clear();
    if (write(part, error) && std::rename(part.c_str(), path.c_str()) == 0) {
        return true;
    }
    std::remove(part.c_str());
    // rename fills in no text, and write may have given none.
    if (error.empty()) {
        error = path + " cannot be written.";
    }
    return false;
}

}  // namespace morvane
