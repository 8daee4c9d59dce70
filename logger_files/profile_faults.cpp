/*
 * Maps each profile fault code to the spelling of its constant, as a view of a string literal that
 * stays valid for the whole run.
 */
#include "logger_files/profile_faults.h"

namespace morvane {

std::string_view ProfileFaultName(uint32_t code) {
    switch (code) {
        case kErrSimulationBlockTooLarge:
            return "kErrSimulationBlockTooLarge";
        case kErrSimulationEntriesMissing:
            return "kErrSimulationEntriesMissing";
        case kErrProfileIdTooLong:
            return "kErrProfileIdTooLong";
        case kErrReportFileNameTooLong:
            return "kErrReportFileNameTooLong";
        case kErrFileReadFailed:
            return "kErrFileReadFailed";
        case kErrFileTooLarge:
            return "kErrFileTooLarge";
        // Zero, the success value of CheckSimulationBlock, also ends here.
        default:
            return {};
    }
}

}  // namespace morvane
