#include "logger_files/profile_faults.h"

namespace morvane {

std::string_view ProfileFaultName(uint32_t code) {
    switch (code) {
        case kErrFileReadFailed:
            return "kErrFileReadFailed";
        case kErrFileTooLarge:
            return "kErrFileTooLarge";
        default:
            return {};
    }
}

}  // namespace morvane
