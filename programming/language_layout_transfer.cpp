// TransferLanguageAndLayout: format discovery, choice and sending of the
// language package, its fonts and the layout.
#include <optional>
#include <utility>
#include <vector>

#include "base/code_table.h"
#include "logger_files/folder_files.h"
#include "logger_files/language_package.h"
#include "logger_files/layout_file.h"
#include "logger_files/profile_faults.h"
#include "programming/item_steps.h"
#include "programming/programming_codes.h"
#include "programming/report_transfer.h"
#include "programming/resource_choice.h"
#include "programming/verify_logger.h"

namespace morvane {
namespace {

// Reads a whole resource file. kOk with the bytes; kOk with `present` false
// when the file cannot be opened (the caller leaves it out); a fault code when
// it fails while being read.
ResultCode ReadResource(const std::string& path, std::vector<uint8_t>& bytes, bool& present) {
    present = false;
    if (path.empty()) {
        return kOk;
    }
    switch (ReadWholeFile(path, bytes)) {
        case FileReadStatus::kOk:
            present = true;
            return kOk;
        case FileReadStatus::kCannotOpen:
            return kOk;
        case FileReadStatus::kReadFailed:
            return kErrFileReadFailed;
        case FileReadStatus::kTooLarge:
            return kErrFileTooLarge;
    }
    return kOk;
}

// Reads item 16 or 15 after the pause and takes the format from its header.
ResultCode ReadStoredFormat(CGimpCommands& commands, uint8_t item, IClock& clock,
                            uint16_t& format) {
    clock.SleepMs(kFormatQueryPauseMs);
    std::vector<uint8_t> answer;
    ResultCode rc = ReadItemStep(commands, item, answer);
    if (rc != kOk) {
        return rc;
    }
    format = FormatFromStoredHeader(answer);
    return kOk;
}

// A link step's code as the transfer's result.
Result<void> Done(ResultCode rc) {
    if (rc != kOk) {
        return ErrorOfLinkCode(rc);
    }
    return {};
}

// Notes `bytes` as `item`'s when a read-back will want them.
void Note(WrittenItems* written, uint8_t item, const std::vector<uint8_t>& bytes) {
    if (written != nullptr) {
        written->Note(item, bytes);
    }
}

Result<void> SendLanguage(CGimpCommands& commands, const LanguagePackage& package,
                          WrittenItems* written) {
    std::vector<uint8_t> body, fnt, crt;
    bool present = false;
    // The chosen package must reach the logger: one that cannot be read ends
    // programming with its own status rather than a logger without language.
    if (ResultCode rc = ReadResource(package.path, body, present); rc != kOk) {
        return ErrorOfLinkCode(rc);
    }
    if (!present) {
        return Error(ErrorDomain::kProgramming, kCodeLanguageUnreadable);
    }
    if (package.has_font_files) {
        // Both font files must be there before anything of the language is
        // sent: a package without its fonts is of no use to the logger.
        bool fnt_present = false;
        bool crt_present = false;
        if (ResultCode rc = ReadResource(FindCompanionFile(package.path, ".fnt"), fnt, fnt_present);
            rc != kOk) {
            return ErrorOfLinkCode(rc);
        }
        if (ResultCode rc = ReadResource(FindCompanionFile(package.path, ".crt"), crt, crt_present);
            rc != kOk) {
            return ErrorOfLinkCode(rc);
        }
        if (!fnt_present || !crt_present) {
            return Error(ErrorDomain::kProgramming, kCodeLanguageUnreadable);
        }
    }
    Note(written, kItemLanguagePackage, body);
    if (ResultCode rc = WriteItemStep(commands, kItemLanguagePackage, std::move(body)); rc != kOk) {
        return ErrorOfLinkCode(rc);
    }
    if (package.has_font_files) {
        Note(written, kItemFontFnt, fnt);
        Note(written, kItemFontCrt, crt);
        if (ResultCode rc = WriteItemStep(commands, kItemFontFnt, std::move(fnt)); rc != kOk) {
            return ErrorOfLinkCode(rc);
        }
        if (ResultCode rc = WriteItemStep(commands, kItemFontCrt, std::move(crt)); rc != kOk) {
            return ErrorOfLinkCode(rc);
        }
    }
    return {};
}

Result<void> SendLayout(CGimpCommands& commands, const LayoutFile& layout, WrittenItems* written) {
    std::vector<uint8_t> body;
    bool present = false;
    if (ResultCode rc = ReadResource(layout.path, body, present); rc != kOk) {
        return ErrorOfLinkCode(rc);
    }
    if (!present) {
        return Error(ErrorDomain::kProgramming, kCodeLayoutUnreadable);
    }
    Note(written, kItemLayout, body);
    return Done(WriteItemStep(commands, kItemLayout, std::move(body)));
}

}  // namespace

Result<void> TransferLanguageAndLayout(CGimpCommands& commands, const Profile& profile,
                                       uint16_t item_mask, uint32_t firmware_number,
                                       const std::string& working_directory, IClock& clock,
                                       WrittenItems* written) {
    LoggerFormats formats;
    if (ItemMaskHas(item_mask, kItemFormatList)) {
        clock.SleepMs(kFormatQueryPauseMs);
        std::vector<uint8_t> answer;
        if (ResultCode rc = ReadItemStep(commands, kItemFormatList, answer); rc != kOk) {
            return ErrorOfLinkCode(rc);
        }
        ApplyFormatList(answer, formats);
    }
    if (formats.language_format == 0) {
        if (ResultCode rc =
                ReadStoredFormat(commands, kItemStoredLanguage, clock, formats.language_format);
            rc != kOk) {
            return ErrorOfLinkCode(rc);
        }
    }
    if (formats.layout_format == 0) {
        if (ResultCode rc =
                ReadStoredFormat(commands, kItemStoredLayout, clock, formats.layout_format);
            rc != kOk) {
            return ErrorOfLinkCode(rc);
        }
    }
    ChosenResources chosen =
        ChooseResources(working_directory, formats, profile.language, profile.layout);
    if (chosen.package) {
        if (Result<void> sent = SendLanguage(commands, *chosen.package, written); !sent) {
            return sent;
        }
    }
    if (chosen.layout && firmware_number > kLayoutMinFirmwareExclusive) {
        if (Result<void> sent = SendLayout(commands, *chosen.layout, written); !sent) {
            return sent;
        }
    }
    return {};
}

}  // namespace morvane
