#include "programming/logger_inspection.h"

#include <algorithm>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"
#include "logger_files/folder_files.h"
#include "programming/logger_image.h"
#include "programming/profile_checks.h"
#include "programming/programming_codes.h"
#include "programming/report_items.h"
#include "programming/report_transfer.h"
#include "programming/resource_choice.h"

namespace morvane {

namespace {

constexpr uint8_t kProgrammedByLine = 4;
constexpr size_t kSingleUseAnswerSize = 2;
constexpr size_t kExpiryAnswerSize = 4;

// A failed read: a logger's refusal leaves the value out; the link's ends it.
bool LinkFailed(ResultCode rc, uint16_t code, ResultCode& failure,
                std::optional<uint16_t>& command) {
    // A refusal returns false just as kOk does, so a caller that needs the value must still test
    // the result itself.
    if (rc == kOk || IsLoggerStatusCode(rc)) {
        return false;
    }
    failure = rc;
    command = code;
    return true;
}

// The image whose reads cover everything the logger may hold: every channel
// it has, the zones, the action table and the KLV21 items.
LoggerImage EverythingImage(const LoggerInspection& logger) {
    LoggerImage image;
    uint16_t type = IsKlv23(logger.device_type) ? kLoggerTypeKlv23 : logger.device_type;
    image.device_type = type;
    for (uint16_t c = 1; c <= logger.channels; ++c) {
        ChannelImage channel;
        channel.channel = static_cast<uint8_t>(c);
        image.channels.push_back(channel);
        ChannelSetting setting;
        setting.channel = c;
        image.channel_settings.push_back(setting);
    }
    if (type == kLoggerTypeKlv21) {
        // These values are placeholders: the image goes to ReadBack alone, and what counts is that
        // the optional is set.
        image.alarm_zones = AlarmZoneBlock{};
        image.alarm_zones->channel = 1;
        image.activation_energy = std::vector<uint8_t>();
    }
    if (type != kLoggerTypeKlv23) {
        image.actions = std::vector<KeyAction>();
    }
    return image;
}

// The formats the logger accepts, as programming finds them: the list when
// the logger gives one, else the stored files' headers.
LoggerFormats FormatsOf(const Readback& read) {
    LoggerFormats formats;
    if (auto it = read.items.find(kItemFormatList); it != read.items.end()) {
        ApplyFormatList(it->second, formats);
    }
    if (auto it = read.items.find(kItemStoredLanguage);
        formats.language_format == 0 && it != read.items.end()) {
        formats.language_format = FormatFromStoredHeader(it->second);
    }
    if (auto it = read.items.find(kItemStoredLayout);
        formats.layout_format == 0 && it != read.items.end()) {
        formats.layout_format = FormatFromStoredHeader(it->second);
    }
    return formats;
}

// Whether `header` (a stored file's header as the logger gives it) starts `file`.
bool HeaderOfFile(const std::vector<uint8_t>& header, const std::vector<uint8_t>& file) {
    return !header.empty() && header.size() <= file.size() &&
           std::equal(header.begin(), header.end(), file.begin());
}

// One file programming would send: noted to be compared by its bytes when
// the logger lets it be read, else by its header (`header_item`). False when
// it differs by its header or cannot be read here.
bool NoteFile(const std::string& path, uint8_t item, std::optional<uint8_t> header_item,
              const Readback& read, WrittenItems& written) {
    std::vector<uint8_t> bytes;
    if (path.empty() || ReadWholeFile(path, bytes) != FileReadStatus::kOk) {
        return false;
    }
    if (read.items.count(item) != 0 || !header_item) {
        written.Note(item, bytes);
        return true;
    }
    auto header = read.items.find(*header_item);
    return header != read.items.end() && HeaderOfFile(header->second, bytes);
}

// The settings that differ in the language package and layout the profile
// has programming send (none when nothing of the folder fits the logger).
void ResourceDifferences(const LoggerInspection& logger, const Profile& profile,
                         const std::string& folder, WrittenItems& written,
                         std::vector<int32_t>& out) {
    const ChosenResources chosen =
        ChooseResources(folder, FormatsOf(logger.read), profile.language, profile.layout);
    if (chosen.package) {
        bool same = NoteFile(chosen.package->path, kItemLanguagePackage, kItemStoredLanguage,
                             logger.read, written);
        if (same && chosen.package->has_font_files) {
            same = NoteFile(FindCompanionFile(chosen.package->path, ".fnt"), kItemFontFnt,
                            std::nullopt, logger.read, written) &&
                   NoteFile(FindCompanionFile(chosen.package->path, ".crt"), kItemFontCrt,
                            std::nullopt, logger.read, written);
        }
        if (!same) {
            out.push_back(VerifyFailureCode(VerifySetting::kLanguagePackage));
        }
    }
    if (chosen.layout && logger.firmware_number > kLayoutMinFirmwareExclusive &&
        !NoteFile(chosen.layout->path, kItemLayout, kItemStoredLayout, logger.read, written)) {
        out.push_back(VerifyFailureCode(VerifySetting::kLayout));
    }
}

}  // namespace

ResultCode InspectLogger(CGimpCommands& commands, LoggerInspection& out,
                         std::optional<uint16_t>& command) {
    out = LoggerInspection();
    ResultCode failure = kOk;
    DeviceInfo info;
    std::string firmware_text;
    if (LinkFailed(commands.GetDeviceType(out.device_type), cmd::kGetDeviceType, failure,
                   command) ||
        LinkFailed(commands.GetDeviceInfo(info), cmd::kGetDeviceInfo, failure, command) ||
        LinkFailed(commands.GetFirmwareVersion(firmware_text, out.firmware_number),
                   cmd::kGetFirmwareVersion, failure, command)) {
        return failure;
    }
    out.serial = info.SerialNumber();
    out.identified = true;
    // The channels the logger has: records until the first it refuses.
    for (uint16_t c = 1; c <= kInspectMaxChannels; ++c) {
        ChannelRecord record;
        ResultCode rc = commands.GetChannelConfig(c, record);
        if (LinkFailed(rc, cmd::kGetChannelConfig, failure, command)) {
            return failure;
        }
        if (rc != kOk) {
            break;
        }
        out.channels = c;
    }
    // Everything, the language package, its fonts and the layout included: a
    // damaged package or another language is not the profile.
    if (ResultCode rc = ReadBack(commands, EverythingImage(out), nullptr, VerifyLevel::kAll,
                                 out.read, command, ReadRefusals::kLeaveOut);
        rc != kOk) {
        return rc;
    }
    for (uint8_t item : {kItemStoredLanguage, kItemStoredLayout, kItemFormatList}) {
        std::vector<uint8_t> data;
        ResultCode rc = commands.ReadItem(item, data);
        if (LinkFailed(rc, cmd::kReadItem, failure, command)) {
            return failure;
        }
        if (rc == kOk) {
            out.read.items[item] = std::move(data);
        }
    }
    if (IsKlv23(out.device_type)) {
        std::vector<uint8_t> data;
        ResultCode rc = commands.ReadExtended(kExtProgrammedOnce, {}, data);
        if (LinkFailed(rc, cmd::kExtended, failure, command)) {
            return failure;
        }
        if (rc == kOk && data.size() == kSingleUseAnswerSize) {
            out.single_use = std::array<uint8_t, 2>{data[0], data[1]};
        }
        data.clear();
        rc = commands.ReadExtended(kExtExpiryTime, {}, data);
        if (LinkFailed(rc, cmd::kExtended, failure, command)) {
            return failure;
        }
        if (rc == kOk && data.size() == kExpiryAnswerSize) {
            out.expiry = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                              static_cast<uint32_t>(data[3]) << 24);
        }
    }
    return kOk;
}

ProfileMatch MatchProfile(const LoggerInspection& logger, const ProfileList& profiles,
                          const std::string& folder) {
    ProfileMatch best;
    int32_t model = IsKlv23(logger.device_type) ? kLoggerTypeKlv23 : logger.device_type;
    size_t fewest = SIZE_MAX;
    for (const auto& profile : profiles) {
        if (profile->logger_type != model) {
            continue;
        }
        LoggerImage image = BuildLoggerImage(*profile, logger.device_type, logger.firmware_number);
        WrittenItems written;
        std::vector<uint8_t> bundle;
        if (BuildFileBundle(*profile, folder, bundle) == 0 && !bundle.empty()) {
            written.Note(kItemFileBundle, bundle);
        }
        std::vector<int32_t> codes;
        ResourceDifferences(logger, *profile, folder, written, codes);
        for (int32_t code : Differences(logger.read, image, written, VerifyLevel::kAll)) {
            if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
                codes.push_back(code);
            }
        }
        std::vector<std::string> differences;
        // A profile with faults is never programmed: a logger holding values
        // that match it (wrapped ones) does not hold it.
        if (!FindProfileFaults(*profile, logger.firmware_number).empty()) {
            differences.push_back("the profile's faults (see --check-config)");
        }
        for (int32_t code : codes) {
            if (code != VerifyFailureCode(VerifySetting::kTextLine, kProgrammedByLine)) {
                differences.push_back(VerifySettingName(code));
            }
        }
        if (differences.size() < fewest) {
            fewest = differences.size();
            best.profile = profile.get();
            best.exact = differences.empty();
            best.differences = std::move(differences);
        }
    }
    return best;
}

}  // namespace morvane
