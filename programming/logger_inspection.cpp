/*
 * Reads a connected logger's whole state through the command set and then finds the profile that
 * state fits best. InspectLogger goes first: it fetches type, serial number and firmware, probes
 * the channels, reads back the settings and adds the KLV23 flags. MatchProfile sends nothing; it
 * works on the filled LoggerInspection, builds for each candidate profile the image that logger
 * would hold and counts the differing settings. A refusal by the logger leaves a value out, while
 * a failure on the link ends the inspection with its code.
 */
#include "programming/logger_inspection.h"

#include <algorithm>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"
#include "programming/logger_image.h"
#include "programming/programming_codes.h"
#include "programming/report_items.h"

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

}  // namespace

ResultCode InspectLogger(CGimpCommands& commands, LoggerInspection& out,
                         std::optional<uint16_t>& command) {
    // Starting from a fresh object keeps values of an earlier logger from surviving where this one
    // refuses a read.
    out = LoggerInspection();
    ResultCode failure = kOk;
    DeviceInfo info;
    std::string firmware_text;
    // The || chain stops at the first link failure, so `command` names the read that broke.
    if (LinkFailed(commands.GetDeviceType(out.device_type), cmd::kGetDeviceType, failure,
                   command) ||
        LinkFailed(commands.GetDeviceInfo(info), cmd::kGetDeviceInfo, failure, command) ||
        LinkFailed(commands.GetFirmwareVersion(firmware_text, out.firmware_number),
                   cmd::kGetFirmwareVersion, failure, command)) {
        return failure;
    }
    out.serial = info.SerialNumber();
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
        // If the logger refuses record 3, this stays at 2.
        out.channels = c;
    }
    // The channel count and device type must be known by now, because EverythingImage builds its
    // list of reads from them.
    if (ResultCode rc = ReadBack(commands, EverythingImage(out), nullptr, VerifyLevel::kSettings,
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
        // An answer of another length leaves the optional unset instead of being read in part.
        if (rc == kOk && data.size() == kSingleUseAnswerSize) {
            out.single_use = std::array<uint8_t, 2>{data[0], data[1]};
        }
        data.clear();
        rc = commands.ReadExtended(kExtExpiryTime, {}, data);
        if (LinkFailed(rc, cmd::kExtended, failure, command)) {
            return failure;
        }
        if (rc == kOk && data.size() == kExpiryAnswerSize) {
            // Lowest byte first: 0x10 0x27 0x00 0x00 gives 10000. The last byte is widened to
            // unsigned before the shift, since 0x80 or more would otherwise reach the sign bit of
            // an int.
            out.expiry = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                              static_cast<uint32_t>(data[3]) << 24);
        }
    }
    return kOk;
}

ProfileMatch MatchProfile(const LoggerInspection& logger, const ProfileList& profiles,
                          const std::string& folder) {
    ProfileMatch best;
    // A logger reporting 268 is compared with profiles of type 12.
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
        std::vector<std::string> differences;
        for (int32_t code : Differences(logger.read, image, written, VerifyLevel::kSettings)) {
            // Skipped before counting, so this line affects neither `exact` nor the ranking.
            if (code != VerifyFailureCode(VerifySetting::kTextLine, kProgrammedByLine)) {
                differences.push_back(VerifySettingName(code));
            }
        }
        if (differences.size() < fewest) {
            fewest = differences.size();
            // Points into `profiles`, so the list must outlive the returned match.
            best.profile = profile.get();
            best.exact = differences.empty();
            best.differences = std::move(differences);
        }
    }
    return best;
}

}  // namespace morvane
