#include "programming/profile_checks.h"

#include "logger_files/profile_faults.h"
#include "logger_files/simulation_block.h"
#include "programming/programming_codes.h"
#include "programming/report_items.h"

namespace morvane {

namespace {

int32_t FromFileFault(uint32_t code) {
    switch (code) {
        case kErrProfileIdTooLong:
            return kCodeProfileIdTooLong;
        case kErrReportFileNameTooLong:
            return kCodeReportFileNameTooLong;
        case kErrSimulationBlockTooLarge:
            return kCodeSimulationBlockTooLarge;
        case kErrSimulationEntriesMissing:
            return kCodeSimulationEntriesMissing;
        default:
            return static_cast<int32_t>(code);
    }
}

}  // namespace

std::vector<int32_t> FindProfileFaults(const Profile& profile,
                                       std::optional<uint32_t> firmware_number) {
    std::vector<int32_t> faults;
    // The alarm-delay word divides the delay by the interval count.
    if ((profile.alarm_delay & kAlarmActiveBit) != 0 &&
        PackedDurationCount(profile.interval) == 0) {
        faults.push_back(kCodeAlarmIntervalZero);
    }
    // Both report-settings faults, in the order of the item's fields.
    Profile id_only = profile;
    id_only.file_name_template.clear();
    if (uint32_t rc = CheckReportSettings(id_only); rc != 0) {
        faults.push_back(FromFileFault(rc));
    }
    Profile name_only = profile;
    name_only.id.clear();
    if (uint32_t rc = CheckReportSettings(name_only); rc != 0) {
        faults.push_back(FromFileFault(rc));
    }
    bool klv21 = profile.logger_type == kLoggerTypeKlv21;
    if (klv21 && profile.cts.active &&
        firmware_number.value_or(kSimulationBlockMinFirmware) >= kSimulationBlockMinFirmware) {
        if (uint32_t rc = CheckSimulationBlock(profile.cts); rc != 0) {
            faults.push_back(FromFileFault(rc));
        }
    }
    if (klv21 && profile.alarm_zone_channel != 0xFF &&
        profile.alarm_zones.size() > kMaxAlarmZones) {
        faults.push_back(kCodeTooManyAlarmZones);
    }
    if (profile.programmed_by.size() > kProgrammedByMaxBytes) {
        faults.push_back(kCodeProgrammedByTooLong);
    }
    return faults;
}

int32_t CheckProfile(const Profile& profile, uint32_t firmware_number) {
    std::vector<int32_t> faults = FindProfileFaults(profile, firmware_number);
    return faults.empty() ? 0 : faults.front();
}

}  // namespace morvane
