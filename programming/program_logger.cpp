#include "programming/program_logger.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/debug_output.h"
#include "base/digest_hex.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "commands/gimp_commands.h"
#include "logger_files/simulation_block.h"
#include "profiles/exact_decimal.h"
#include "profiles/profile.h"
#include "programming/item_steps.h"
#include "programming/logger_steps.h"
#include "programming/profile_checks.h"
#include "programming/programming_codes.h"
#include "programming/report_transfer.h"

namespace morvane {

namespace {

constexpr int32_t kTempUnitFahrenheit = 2;
constexpr size_t kSingleUseAnswerSize = 2;
constexpr size_t kExpiryAnswerSize = 4;
constexpr uint32_t kMaxAlarmDelayIntervals = 255;
constexpr uint16_t kProbeExternal = 0x8000;
constexpr int kTextLineCount = 4;
// Zone limits that mean "no bound" and go to the logger unscaled.
constexpr int32_t kZoneNoLowerBound = 32768;
constexpr int32_t kZoneNoUpperBound = 32767;
// Key-action triggers and actions.
constexpr uint8_t kTriggerKey = 4;
constexpr uint8_t kTriggerTime = 8;
constexpr uint8_t kActionStop = 1;
constexpr uint8_t kActionAlarmPause = 4;
constexpr uint8_t kActionAlarmResume = 8;
constexpr uint8_t kActionStartOnce = 0;
constexpr int32_t kStopTypeKey = 1;

// Stops at the first step that fails.
#define RETURN_IF_FAILED(expr)                \
    do {                                      \
        ResultCode rc_ = (expr);              \
        if (!IsWriteSuccess(rc_)) {           \
            return static_cast<int32_t>(rc_); \
        }                                     \
    } while (0)
#define RETURN_UNLESS_OK(expr)                \
    do {                                      \
        ResultCode rc_ = (expr);              \
        if (rc_ != kOk) {                     \
            return static_cast<int32_t>(rc_); \
        }                                     \
    } while (0)

// A double as a signed 32-bit integer, truncated toward zero; values beyond
// the range stop at its ends instead of being undefined.
int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

bool IsKlv23(uint16_t type) {
    return type == kLoggerTypeKlv23 || type == kLoggerTypeKlv23Alternate;
}

UnixTime Now(const ProgrammingServices& services) {
    return services.wall_clock ? services.wall_clock() : static_cast<UnixTime>(std::time(nullptr));
}

// Asks for the logger's password; 0 when its digest matches `stored`.
int32_t CheckPassword(const std::string& stored, const ProgrammingServices& services) {
    if (services.dialogs == nullptr) {
        return kCodeWrongPassword;
    }
    PromptRequest request;
    request.label = LoadString(kStrPasswordLabel);
    request.masked = true;
    int answer = services.dialogs->Prompt(request);
    std::string digest = answer == kDialogOk ? Md5Hex(request.text) : std::string();
    OPENSSL_cleanse(request.text.data(), request.text.size());
    if (answer != kDialogOk || digest != stored) {
        return kCodeWrongPassword;
    }
    return 0;
}

// Types 12 and 268: refuses a single-use logger programmed before and one
// whose expiry time has passed.
int32_t CheckSingleUseAndExpiry(CGimpCommands& commands, UnixTime now) {
    std::vector<uint8_t> data;
    RETURN_IF_FAILED(commands.ReadExtended(kExtProgrammedOnce, {}, data));
    if (data.size() != kSingleUseAnswerSize) {
        return static_cast<int32_t>(kErrBadAnswerLength);
    }
    if (data[0] != 0 && data[1] != 0) {
        return kCodeCannotReprogram;
    }
    data.clear();
    RETURN_IF_FAILED(commands.ReadExtended(kExtExpiryTime, {}, data));
    if (data.size() != kExpiryAnswerSize) {
        return static_cast<int32_t>(kErrBadAnswerLength);
    }
    auto expiry = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | (data[1] << 8) |
                                       (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24));
    if (expiry > 0 && Timestamp::FromUnixTime(expiry) < Timestamp::FromUnixTime(now)) {
        return kCodeExpired;
    }
    return 0;
}

int32_t WriteChannelLimits(CGimpCommands& commands, const Profile& profile) {
    int count = profile.GetChannelCount();
    RETURN_IF_FAILED(
        commands.SetChannelCount(static_cast<uint16_t>(count), static_cast<uint16_t>(count)));
    size_t limits = std::min(static_cast<size_t>(std::max(count, 0)), profile.limits.size());
    for (size_t i = 0; i < limits; ++i) {
        const ChannelLimit& limit = profile.limits[i];
        auto channel = static_cast<uint8_t>(i + 1);
        RETURN_IF_FAILED(commands.SetChannelLimits(
            channel, LimitInTenths(limit.min_text, limit.min, profile.temp_unit),
            LimitInTenths(limit.max_text, limit.max, profile.temp_unit)));
        RETURN_IF_FAILED(commands.SetChannelName(channel, limit.channel_name));
    }
    return 0;
}

int32_t ConfigureChannels(CGimpCommands& commands, const Profile& profile, uint16_t type,
                          uint32_t firmware_number) {
    bool per_channel = ((type == kLoggerTypeKlv20 || type == kLoggerTypeKlv21) &&
                        firmware_number >= kPerChannelConfigMinFirmware) ||
                       (type != kLoggerTypeKlv20 && type != kLoggerTypeKlv21 && !IsKlv23(type));
    auto unit = static_cast<uint8_t>(profile.temp_unit & 0xFF);
    if (!per_channel) {
        ChannelSetting setting;
        setting.channel = 1;
        setting.probe_word = profile.external_sensor ? kProbeExternal : 0;
        setting.temp_unit = unit;
        RETURN_UNLESS_OK(StepConfigureChannel(commands, setting));
        return 0;
    }
    for (int i = 0; i < profile.GetChannelCount(); ++i) {
        ChannelSetting setting;
        setting.channel = static_cast<uint16_t>(i + 1);
        setting.set_kind = true;
        setting.kind = static_cast<uint8_t>(profile.GetChannelKind(i));
        bool probe = profile.external_sensor && (i > 0 || !profile.internal_sensor);
        setting.probe_word =
            probe ? static_cast<uint16_t>(kProbeExternal | profile.sensor_type) : 0;
        setting.temp_unit = unit;
        RETURN_UNLESS_OK(StepConfigureChannel(commands, setting));
    }
    return 0;
}

std::vector<AlarmZoneEntry> ZoneSettings(const Profile& profile) {
    std::vector<AlarmZoneEntry> zones;
    for (const AlarmZone& z : profile.alarm_zones) {
        AlarmZoneEntry s;
        s.zone = static_cast<uint8_t>(z.zone);
        s.leds = static_cast<uint8_t>(z.leds);
        s.minimum = z.min == kZoneNoLowerBound ? static_cast<int16_t>(0x8000)
                                               : static_cast<int16_t>(z.min * 10);
        s.maximum = z.max == kZoneNoUpperBound ? static_cast<int16_t>(0x7FFF)
                                               : static_cast<int16_t>(z.max * 10);
        s.delay = static_cast<uint16_t>(z.delay);
        s.event = static_cast<uint8_t>(z.event);
        s.allowed_exceedings = static_cast<uint16_t>(z.max_exceedings);
        zones.push_back(s);
    }
    return zones;
}

int32_t WriteKlv21Blocks(CGimpCommands& commands, const Profile& profile,
                         uint32_t firmware_number) {
    if (firmware_number >= kSimulationBlockMinFirmware) {
        std::vector<uint8_t> block;
        if (profile.cts.active) {
            block = BuildSimulationBlock(profile.cts);
        }
        ResultCode rc = commands.WriteExtended(kExtSimulationBlock, block);
        DebugOutput("rc : %x\n", rc);
        RETURN_IF_FAILED(rc);
    }
    std::optional<int32_t> exact =
        ExactTenths(DecimalSource(profile.activation_energy_text, profile.activation_energy));
    int32_t energy =
        exact ? *exact : TruncateToInt32(static_cast<double>(profile.activation_energy) * 10.0);
    std::vector<uint8_t> energy_bytes = {
        static_cast<uint8_t>(energy), static_cast<uint8_t>(energy >> 8),
        static_cast<uint8_t>(energy >> 16), static_cast<uint8_t>(energy >> 24)};
    RETURN_IF_FAILED(commands.WriteItem(kItemActivationEnergy, energy_bytes));
    if (profile.alarm_zone_channel != kNoAlarmZoneChannel) {
        RETURN_IF_FAILED(
            StepSetAlarmZones(commands, profile.alarm_zone_channel, ZoneSettings(profile)));
    }
    return 0;
}

std::vector<KeyAction> KeyActions(const Profile& profile, uint32_t firmware_number) {
    std::vector<KeyAction> actions;
    if (profile.enable_alarm_pause) {
        actions.push_back({kTriggerKey, kActionAlarmPause, false});
        actions.push_back({kTriggerKey, kActionAlarmResume, false});
    }
    if (profile.stop_type > 0) {
        actions.push_back(
            {profile.stop_type == kStopTypeKey ? kTriggerKey : kTriggerTime, kActionStop, false});
        if (profile.start_mode == kStartModeKey && profile.start_once &&
            firmware_number >= kStartOnceMinFirmware) {
            actions.push_back({kTriggerKey, kActionStartOnce, true});
        }
    }
    return actions;
}

}  // namespace

int32_t LimitInTenths(const std::string& text, float value, int32_t temp_unit) {
    if (std::optional<int32_t> exact =
            ExactTenths(DecimalSource(text, value), temp_unit == kTempUnitFahrenheit)) {
        return *exact;
    }
    // Not a finite decimal: a profile fault, refused before anything is sent.
    double v = value;
    if (temp_unit == kTempUnitFahrenheit) {
        v = (v - 32.0) * 5.0 / 9.0;
    }
    return TruncateToInt32(v * 10.0);
}

uint16_t AlarmDelayWord(uint32_t alarm_delay, uint32_t interval) {
    uint32_t count = PackedDurationCount(interval);
    uint32_t n = count == 0 ? kMaxAlarmDelayIntervals : (alarm_delay & ~kAlarmActiveBit) / count;
    return static_cast<uint16_t>(std::min(n, kMaxAlarmDelayIntervals) | kAlarmActiveBit);
}

Timestamp StartValue(const Profile& profile, const Timestamp& start, UnixTime now) {
    switch (profile.start_mode) {
        case 0:
        case 2:
            return Timestamp::FromUnixTime(now) + TimeSpan(0, 0, profile.start_delay, 0);
        case kStartModeKey:
            return RawStartDelay(static_cast<uint32_t>(profile.start_delay) * 60u);
        default:
            return start;
    }
}

int32_t ProgramLogger(CGimpCommands& commands, const Profile& profile,
                      const ProgrammingServices& services) {
    // Identification and access.
    Timestamp start = Timestamp::FromUnixTime(profile.start);
    Timestamp stop = Timestamp::FromUnixTime(profile.stop);
    uint32_t firmware_number = 0;
    std::string firmware_text;
    RETURN_UNLESS_OK(commands.GetFirmwareVersion(firmware_text, firmware_number));
    if (int32_t fault = CheckProfile(profile, firmware_number); fault != 0) {
        return fault;
    }
    if (services.check_firmware) {
        services.check_firmware(firmware_number, profile.logger_type);
    }
    std::string stored_password;
    // Only 0: a password that could not be read must not skip the check.
    RETURN_UNLESS_OK(commands.GetPassword(stored_password));
    if (!stored_password.empty()) {
        if (int32_t rc = CheckPassword(stored_password, services); rc != 0) {
            return rc;
        }
    }
    if (services.operator_done) {
        services.operator_done();
    }
    RETURN_IF_FAILED(commands.SetPassword(profile.logger_password));
    uint16_t type = 0;
    RETURN_UNLESS_OK(commands.GetDeviceType(type));
    UnixTime now = Now(services);
    if (IsKlv23(type)) {
        if (int32_t rc = CheckSingleUseAndExpiry(commands, now); rc != 0) {
            return rc;
        }
    }
    uint16_t item_mask = 0;
    RETURN_IF_FAILED(commands.GetItemMask(item_mask));

    // Measurement settings.
    Timestamp start_value = StartValue(profile, start, now);
    if ((profile.alarm_delay & kAlarmActiveBit) != 0) {
        RETURN_IF_FAILED(
            commands.SetAlarmDelay(AlarmDelayWord(profile.alarm_delay, profile.interval)));
    }
    if (int32_t rc = WriteChannelLimits(commands, profile); rc != 0) {
        return rc;
    }
    if (int32_t rc = ConfigureChannels(commands, profile, type, firmware_number); rc != 0) {
        return rc;
    }

    // Report data and files.
    int device_type = IsKlv23(type) ? kLoggerTypeKlv23 : type;
    RETURN_IF_FAILED(WriteReportTexts(commands, profile, device_type));
    RETURN_IF_FAILED(WriteReportSettings(commands, profile));
    RETURN_IF_FAILED(WriteFileBundle(commands, profile, services.working_directory));
    RETURN_IF_FAILED(TransferLanguageAndLayout(commands, profile, item_mask, firmware_number,
                                               services.working_directory, *services.clock));

    // Logger settings.
    RETURN_IF_FAILED(commands.SetTimeZoneOffset(static_cast<int16_t>(-profile.time_zone)));
    TimeZoneRules zone = services.zone_rules ? services.zone_rules(now)
                                             : LocalTimeZoneRules(static_cast<time_t>(now));
    RETURN_IF_FAILED(commands.SetDaylightSaving(zone));
    RETURN_IF_FAILED(commands.SetAlarmLed(profile.alarm_led ? 1 : 0));
    RETURN_IF_FAILED(commands.SetDisplayEnabled(profile.enable_display ? 1 : 0));
    if (type == kLoggerTypeKlv21) {
        if (int32_t rc = WriteKlv21Blocks(commands, profile, firmware_number); rc != 0) {
            return rc;
        }
    }
    for (int line = 1; line <= kTextLineCount; ++line) {
        std::string text = line == kTextLineCount ? profile.programmed_by : std::string();
        RETURN_IF_FAILED(commands.SetTextLine(static_cast<uint8_t>(line), text));
    }
    if (!IsKlv23(type)) {
        RETURN_IF_FAILED(StepSetActionTable(commands, KeyActions(profile, firmware_number)));
    }
    RETURN_IF_FAILED(StepSetClock(commands, Now(services)));
    RETURN_IF_FAILED(commands.SetStartParameters(static_cast<uint8_t>(profile.start_mode & 0xFF),
                                                 start_value, stop,
                                                 static_cast<uint16_t>(profile.interval & 0xFFFF)));
    return 0;
}

}  // namespace morvane
