#pragma once
// One configuration from config.xml: every logger setting the programming
// sequence writes, as read by LoadProfiles. Field names are the key names of
// the file. Texts are the file's bytes (Windows-1252), never converted.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/protocol_constants.h"
#include "base/windows1252.h"

namespace morvane {

// "(KLV20)", "(KLV21)", "(KLV23)", or the empty text for another type.
std::string LoggerModelTag(int32_t logger_type);

// Packed durations (Interval, MaxMeasTime): bits 15-14 unit code, bits 13-0 count.
constexpr uint32_t kDurationUnitSeconds = 1;
constexpr uint32_t kDurationUnitMinutes = 2;
constexpr uint32_t kDurationUnitHours = 3;
constexpr uint32_t kDurationCountMask = 0x3FFF;
inline uint32_t PackedDurationCount(uint32_t packed) {
    return packed & kDurationCountMask;
}
inline uint32_t PackedDurationUnit(uint32_t packed) {
    return (packed >> 14) & 0x3;
}

// AlarmDelay: bit 15 is the alarm-active flag, the rest the delay in Interval units.
constexpr uint32_t kAlarmActiveBit = 0x8000;

// The codes of the file's StartMode, StopType, TempUnit and SensorType. The
// profile keeps the numbers as the file holds them (a code the file may hold
// that is none of these is shown as unknown and refused as a profile fault),
// so these are named codes of the number, not the fields' types.
enum StartMode : uint32_t {
    kStartModeEndless = 0,
    kStartModeAtStart = 1,      // from Start on
    kStartModeImmediately = 2,  // at once, until the memory is full
    kStartModeStartStop = 3,    // from Start to Stop
    kStartModeKey = 255,        // on a key press
};

enum StopType : int32_t {
    kStopTypeNone = 0,
    kStopTypeKey = 1,  // after a key press
    kStopTypePdf = 2,  // after the PDF report is made
};

// TempUnit; the logger's channel record holds the same code in one byte.
enum TempUnit : int32_t {
    kTempUnitCelsius = 1,
    kTempUnitFahrenheit = 2,
};

// Probe codes (SensorType).
enum SensorType : uint8_t {
    kSensorNone = 0,
    kSensorSka10 = 160,
    kSensorSkb12 = 161,
    kSensorSkb15 = 162,
    kSensorSkb21 = 163,
    kSensorSkd30 = 164,  // humidity probe
    kSensorSkd40 = 165,  // humidity probe
};

// Whether a probe code is one of the humidity probes.
inline bool IsHumidityProbe(uint8_t sensor_type) {
    return sensor_type == kSensorSkd30 || sensor_type == kSensorSkd40;
}

// Channel kinds (GetChannelKind).
constexpr int kChannelKindTemperature = 1;
constexpr int kChannelKindHumidity = 3;

// FileTransfer::FileProcessing values.
constexpr int32_t kFileProcessingNone = -1;
constexpr int32_t kFileProcessingMail = 0;
constexpr int32_t kFileProcessingDeliver = 1;

// Alarm limits and name of one channel; entry 0 belongs to channel 1.
struct ChannelLimit {
    float min = 0.0f;  // in the profile's TempUnit
    float max = 0.0f;
    std::string channel_name;
    // The decimal texts of the file (empty for profiles made in code): the
    // tenths sent to the logger are taken from them exactly.
    std::string min_text;
    std::string max_text;

    bool operator==(const ChannelLimit&) const = default;
};

// One alarm zone (KLV21 only). Min 32768 means no lower bound, Max 32767 no
// upper bound; both are passed to the logger unscaled then.
struct AlarmZone {
    int32_t event = 0;
    int32_t min = 0;
    int32_t max = 0;
    int32_t leds = 0;
    int32_t delay = 0;
    int32_t max_exceedings = 0;
    int32_t zone = 0;

    bool operator==(const AlarmZone&) const = default;
};

// One row of the core-temperature simulation table; 14 bytes on the logger:
// @0 coefficient f32, @4 offset i16, @6 display 4 bytes, @10 min i16, @12 max i16.
struct SimulationEntry {
    float simulation_coeffient = 0.0f;  // the key is spelled this way in the file
    int16_t simulation_offset = 0;
    std::array<uint8_t, 4> display{};  // first four bytes of the text, zero-filled
    size_t display_length = 0;         // the text's length in the file (more is a fault)
    int16_t min_temp = 0;
    int16_t max_temp = 0;

    bool operator==(const SimulationEntry&) const = default;
};

// Core-temperature simulation settings (KLV21 only). The block written to the
// logger is built from this record in logger_files/.
struct Cts {
    bool active = false;
    std::string file_name;  // kept, not used
    uint8_t version = 0;
    uint8_t product_id = 0;
    uint8_t reserved = 0;            // never set from the file; byte 5 of the block
    uint8_t simulation_entries = 0;  // table length as declared in the file
    uint8_t channel_count = 0;
    std::string product_string;
    uint16_t interval = 0;
    std::vector<SimulationEntry> entries;  // file order

    bool operator==(const Cts&) const = default;
};

// Report transfer settings (KLV23 only).
struct FileTransfer {
    int32_t file_processing = kFileProcessingNone;
    std::string recipient;
    std::string subject;
    std::string destination;

    bool operator==(const FileTransfer&) const = default;
};

struct Profile {
    Cp1252Text name;
    // The profile's fingerprint: SHA-256 (hexadecimal) of its element's bytes
    // as they stand in config.xml, line endings made one (ElementFingerprint);
    // empty when the element could not be located.
    std::string element_sha256;
    // Why the profile may not be programmed now: [Profiles] RequireApproval
    // and no approval for its fingerprint (Windows-1252); empty when it may.
    // Set by the station after reading the record, never from the file.
    std::string not_approved;
    int line = 0;  // the line of the profile's element in config.xml (from 1); 0: not known
    Cp1252Text programmed_by;  // the operator's name the logger keeps
    Cp1252Text remark;
    Cp1252Text id;  // only the first four bytes reach the logger
    bool show_id_in_display = false;
    uint32_t interval = 0;                    // packed duration
    uint32_t start_mode = kStartModeEndless;  // a StartMode
    std::vector<ChannelLimit> limits;
    std::vector<AlarmZone> alarm_zones;
    int32_t start = 0;  // seconds since 1970 UTC
    int32_t stop = 0;
    int32_t logger_type = 0;
    int32_t start_delay = 0;   // minutes
    uint32_t alarm_delay = 0;  // bit 15 alarm active, rest delay in Interval units
    Cp1252Text report_title;
    std::array<Cp1252Text, 6> user_text;  // slots 1-5 only for KLV21
    Cp1252Text file_name_template;
    bool enable_display = false;
    bool alarm_led = false;
    bool enable_alarm_pause = false;
    bool external_sensor = false;
    bool internal_sensor = false;
    uint8_t sensor_type = kSensorNone;  // a SensorType
    uint8_t alarm_zone_channel = 0;
    bool start_once = false;
    int32_t date_format = 0;
    int32_t time_format = 0;
    int32_t time_zone = 0;              // minutes east of UTC
    int32_t decimal_separator = 0;      // character code in the low 8 bits
    float activation_energy = 0.0f;     // kJ/mol
    int32_t stop_type = kStopTypeNone;  // a StopType
    int32_t language = 0;               // Windows primary language id
    std::string layout;
    int32_t temp_unit = 0;  // a TempUnit (0: the key is absent)
    float scale_min = 0.0f;
    float scale_max = 0.0f;
    float scale_min_hum = 0.0f;
    float scale_max_hum = 0.0f;
    // The file's decimal texts of the values above, as for ChannelLimit.
    std::string activation_energy_text;
    std::string scale_min_text;
    std::string scale_max_text;
    std::string scale_min_hum_text;
    std::string scale_max_hum_text;
    bool max_meas_time_enabled = false;
    uint32_t max_meas_time = 0;   // packed duration
    std::string logger_password;  // MD5 digest, 32 lower-case hex digits, or empty
    morvane::Cts cts;
    morvane::FileTransfer file_transfer;
    // Fields of a UTF-8 file whose text Windows-1252 cannot hold ("Remark",
    // "Limits/ChannelName0"); a profile fault.
    std::vector<std::string> unconvertible_fields;

    // Whether the start mode uses Start (at Start, Start/Stop), and Stop.
    bool UsesStart() const {
        return start_mode == kStartModeAtStart || start_mode == kStartModeStartStop;
    }
    bool UsesStop() const { return start_mode == kStartModeStartStop; }
    bool IsFahrenheit() const { return temp_unit == kTempUnitFahrenheit; }

    // Number of measuring channels the profile configures.
    int GetChannelCount() const;
    // Kind of the channel with 0-based index: kChannelKindTemperature or kChannelKindHumidity.
    int GetChannelKind(int index) const;
    // FileNameTemplate with its placeholders in the logger's short form ("{DATE}" -> "*d").
    std::string GetLoggerFileNameTemplate() const;

    // Every field equal (the reader's results compared whole).
    bool operator==(const Profile&) const = default;
};

}  // namespace morvane
