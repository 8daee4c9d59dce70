#include "programming/logger_image.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/byte_io.h"
#include "base/protocol_constants.h"
#include "logger_files/simulation_block.h"
#include "profiles/c_number.h"
#include "profiles/exact_decimal.h"
#include "profiles/profile.h"
#include "profiles/profile_fields.h"
#include "programming/profile_checks.h"
#include "programming/program_logger.h"
#include "programming/report_items.h"

namespace morvane {

namespace {

constexpr uint32_t kMaxAlarmDelayIntervals = 255;
constexpr uint16_t kProbeExternal = 0x8000;
// Key-action triggers and actions.
constexpr uint8_t kTriggerKey = 4;
constexpr uint8_t kTriggerTime = 8;
constexpr uint8_t kActionStop = 1;
constexpr uint8_t kActionAlarmPause = 4;
constexpr uint8_t kActionAlarmResume = 8;
constexpr uint8_t kActionStartOnce = 0;

// A double as a signed 32-bit integer, truncated toward zero; values beyond
// the range stop at its ends instead of being undefined.
int32_t TruncateToInt32(double value) {
    // NaN fails both comparisons below and would reach the cast, where the result is undefined.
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

std::vector<ChannelSetting> ChannelSettings(const Profile& profile, uint16_t type,
                                            uint32_t firmware_number) {
    // Three cases: KLV20 and KLV21 depend on the firmware number, both KLV23 types never have
    // per-channel settings, and any other type has them whatever its firmware.
    bool per_channel = ((type == kLoggerTypeKlv20 || type == kLoggerTypeKlv21) &&
                        firmware_number >= kPerChannelConfigMinFirmware) ||
                       (type != kLoggerTypeKlv20 && type != kLoggerTypeKlv21 && !IsKlv23(type));
    auto unit = static_cast<uint8_t>(profile.temp_unit & 0xFF);
    std::vector<ChannelSetting> settings;
    if (!per_channel) {
        // One entry, for channel 1, stands for the whole logger; the kind is not set and the probe
        // word carries no sensor type.
        ChannelSetting setting;
        setting.channel = 1;
        setting.probe_word = profile.external_sensor ? kProbeExternal : 0;
        setting.temp_unit = unit;
        settings.push_back(setting);
        return settings;
    }
    for (int i = 0; i < profile.GetChannelCount(); ++i) {
        ChannelSetting setting;
        setting.channel = static_cast<uint16_t>(i + 1);
        setting.set_kind = true;
        setting.kind = static_cast<uint8_t>(profile.GetChannelKind(i));
        // With both sensors present, channel 1 is the internal one and gets probe word 0, and the
        // later channels get the probe. With the external sensor alone, every channel gets it.
        bool probe = profile.external_sensor && (i > 0 || !profile.internal_sensor);
        setting.probe_word =
            probe ? static_cast<uint16_t>(kProbeExternal | profile.sensor_type) : 0;
        setting.temp_unit = unit;
        settings.push_back(setting);
    }
    return settings;
}

AlarmZoneBlock ZoneBlock(const Profile& profile) {
    AlarmZoneBlock block;
    block.channel = profile.alarm_zone_channel;
    for (const AlarmZone& z : profile.alarm_zones) {
        AlarmZoneEntry s;
        s.zone = static_cast<uint8_t>(z.zone);
        s.leds = static_cast<uint8_t>(z.leds);
        // 32768 does not fit a signed 16-bit value, so the mark is written as the bit pattern
        // 0x8000. Real bounds go in tenths: 25 becomes 250.
        s.minimum = z.min == kZoneNoLowerBound ? static_cast<int16_t>(0x8000)
                                               : static_cast<int16_t>(z.min * 10);
        s.maximum = z.max == kZoneNoUpperBound ? static_cast<int16_t>(0x7FFF)
                                               : static_cast<int16_t>(z.max * 10);
        s.delay = static_cast<uint16_t>(z.delay);
        s.event = static_cast<uint8_t>(z.event);
        s.allowed_exceedings = static_cast<uint16_t>(z.max_exceedings);
        block.zones.push_back(s);
    }
    return block;
}

std::vector<KeyAction> KeyActions(const Profile& profile, uint32_t firmware_number) {
    std::vector<KeyAction> actions;
    if (profile.enable_alarm_pause) {
        actions.push_back({kTriggerKey, kActionAlarmPause, false});
        actions.push_back({kTriggerKey, kActionAlarmResume, false});
    }
    if (profile.stop_type > kStopTypeNone) {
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

bool IsKlv23(uint16_t device_type) {
    return device_type == kLoggerTypeKlv23 || device_type == kLoggerTypeKlv23Alternate;
}

bool IsKnownLoggerType(uint16_t device_type) {
    return device_type == kLoggerTypeKlv20 || device_type == kLoggerTypeKlv21 ||
           IsKlv23(device_type);
}

uint16_t LoggerModelOf(uint16_t device_type) {
    return IsKlv23(device_type) ? static_cast<uint16_t>(kLoggerTypeKlv23) : device_type;
}

// The result is a whole number of tenths, in Celsius when `fahrenheit` is set. It stays a double
// because the fallback can exceed 32 bits; callers clamp it. nullopt means that the source is not
// a finite number.
std::optional<double> ProfileTenths(const std::string& text, float value, bool fahrenheit) {
    std::string source = DecimalSource(text, value);
    // Truncation turns a double just under 100 into 99, so the exact conversion comes first and
    // floating point serves only what it declines.
    if (std::optional<int32_t> exact = ExactTenths(source, fahrenheit)) {
        return static_cast<double>(*exact);
    }
    double v = ParseCDouble(source);
    if (!std::isfinite(v)) {
        return std::nullopt;
    }
    if (fahrenheit) {
        // 50 degrees Fahrenheit: (50 - 32) * 5 / 9 = 10, returned as 100 tenths.
        v = (v - 32.0) * 5.0 / 9.0;
    }
    return std::trunc(v * 10.0);
}

int32_t LimitInTenths(const std::string& text, float value, int32_t temp_unit) {
    if (std::optional<double> tenths =
            ProfileTenths(text, value, temp_unit == kTempUnitFahrenheit)) {
        return TruncateToInt32(*tenths);
    }
    // Not finite: a profile fault, refused before anything is sent.
    return TruncateToInt32(static_cast<double>(value) * 10.0);
}

// The delay as a number of whole intervals, at most 255, with the active bit set. A delay of 12 at
// an interval count of 5 gives 2; one shorter than the interval gives 0.
uint16_t AlarmDelayWord(uint32_t alarm_delay, uint32_t interval) {
    uint32_t count = PackedDurationCount(interval);
    // An interval count of 0 takes the maximum instead of dividing by zero. The active bit is
    // masked off first, as it is not part of the duration.
    uint32_t n = count == 0 ? kMaxAlarmDelayIntervals : (alarm_delay & ~kAlarmActiveBit) / count;
    return static_cast<uint16_t>(std::min(n, kMaxAlarmDelayIntervals) | kAlarmActiveBit);
}

std::vector<ActionEntry> ActionEntries(const std::vector<KeyAction>& actions) {
    std::vector<ActionEntry> entries;
    for (const KeyAction& a : actions) {
        ActionEntry entry;  // the other bytes: 0, 2, four zero bytes, two zero bytes
        entry.trigger = a.trigger;
        entry.action = a.action;
        entry.once = a.once;
        entries.push_back(entry);
    }
    return entries;
}

LoggerImage BuildLoggerImage(const Profile& profile, uint16_t device_type,
                             uint32_t firmware_number) {
    LoggerImage image;
    uint16_t type = LoggerModelOf(device_type);
    image.device_type = type;
    image.firmware_number = firmware_number;
    image.password = profile.logger_password;
    if ((profile.alarm_delay & kAlarmActiveBit) != 0) {
        image.alarm_delay_word = AlarmDelayWord(profile.alarm_delay, profile.interval);
    }
    int count = profile.GetChannelCount();
    image.channel_count = static_cast<uint16_t>(count);
    size_t limits = std::min(static_cast<size_t>(std::max(count, 0)), profile.limits.size());
    for (size_t i = 0; i < limits; ++i) {
        const ChannelLimit& limit = profile.limits[i];
        ChannelImage channel;
        channel.channel = static_cast<uint8_t>(i + 1);
        channel.lower = LimitInTenths(limit.min_text, limit.min, profile.temp_unit);
        channel.upper = LimitInTenths(limit.max_text, limit.max, profile.temp_unit);
        channel.name = limit.channel_name;
        image.channels.push_back(std::move(channel));
    }
    image.channel_settings = ChannelSettings(profile, device_type, firmware_number);
    image.report_texts = BuildReportTexts(profile, type);
    image.report_settings_fault = CheckReportSettings(profile);
    if (image.report_settings_fault == 0) {
        image.report_settings = SerializeReportSettings(BuildReportSettings(profile));
    }
    if (type == kLoggerTypeKlv21) {
        if (firmware_number >= kSimulationBlockMinFirmware) {
            image.simulation_block =
                profile.cts.active ? BuildSimulationBlock(profile.cts) : std::vector<uint8_t>();
        }
        std::optional<double> tenths =
            ProfileTenths(profile.activation_energy_text, profile.activation_energy, false);
        int32_t energy =
            tenths ? TruncateToInt32(*tenths)
                   : TruncateToInt32(static_cast<double>(profile.activation_energy) * 10.0);
        image.activation_energy = ByteWriter().I32(energy).Take();
        if (profile.alarm_zone_channel != kNoAlarmZoneChannel) {
            image.alarm_zones = ZoneBlock(profile);
        }
    }
    image.text_lines[3] = profile.programmed_by.bytes;
    if (type != kLoggerTypeKlv23) {
        image.actions = KeyActions(profile, firmware_number);
    }
    return image;
}

}  // namespace morvane
