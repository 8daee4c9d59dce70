#include "programming/report_transfer.h"

#include <vector>

#include "base/code_table.h"
#include "programming/item_steps.h"
#include "programming/report_items.h"
#include "programming/verify_logger.h"

namespace morvane {

bool ItemMaskHas(uint16_t mask, uint8_t item) {
    // Item 18, for example, is looked up in bit 15.
    return (mask & ItemMaskBit(item)) != 0;
}

ResultCode WriteReportTexts(CGimpCommands& commands, const Profile& profile, int device_type) {
    return WriteItemStep(commands, kItemReportTexts, BuildReportTexts(profile, device_type));
}

Result<void> WriteReportSettings(CGimpCommands& commands, const Profile& profile) {
    if (int32_t fault = CheckReportSettings(profile); fault != 0) {
        return Error(ErrorDomain::kProgramming, fault);
    }
    if (ResultCode rc = WriteItemStep(commands, kItemReportSettings,
                                      SerializeReportSettings(BuildReportSettings(profile)));
        rc != kOk) {
        return ErrorOfLinkCode(rc);
    }
    return {};
}

ResultCode WriteFileBundle(CGimpCommands& commands, const Profile& profile,
                           const std::string& working_directory, WrittenItems* written) {
    std::vector<uint8_t> bundle;
    if (ResultCode rc = BuildFileBundle(profile, working_directory, bundle); rc != kOk) {
        return rc;
    }
    if (bundle.empty()) {
        return kOk;  // no companion file: item 19 keeps what it holds
    }
    if (written != nullptr) {
        // Noted before the write, so the note exists whatever the write returns.
        written->Note(kItemFileBundle, bundle);
    }
    return WriteItemStep(commands, kItemFileBundle, bundle);
}

}  // namespace morvane
