/*
 * Works out the default database path from environment variables alone, without touching the disk.
 */
#include "records/records_location.h"

#include <cstdlib>

namespace morvane {

std::string DefaultRecordsPath() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // A relative folder would make the path depend on the working directory.
    if (data_home != nullptr && data_home[0] == '/') {
        folder = data_home;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    return folder + "/morvane/records.sqlite";
}

}  // namespace morvane
