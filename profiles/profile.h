#pragma once
// One configuration from config.xml: every logger setting the programming
// sequence writes, as read by LoadProfiles. Field names are the key names of
// the file. Texts are the file's bytes (Windows-1252), never converted.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// Logger models a profile can be for (LoggerType).
constexpr int32_t kLoggerTypeKlv20 = 10;
constexpr int32_t kLoggerTypeKlv21 = 11;
constexpr int32_t kLoggerTypeKlv23 = 12;
// "(KLV20)", "(KLV21)", "(KLV23)", or the empty text for another type.
std::string LoggerModelTag(int32_t loggerType);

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

// Probe codes (SensorType).
constexpr uint8_t kSensorSka10 = 160;
constexpr uint8_t kSensorSkb12 = 161;
constexpr uint8_t kSensorSkb15 = 162;
constexpr uint8_t kSensorSkb21 = 163;
constexpr uint8_t kSensorSkd30 = 164;  // humidity probe
constexpr uint8_t kSensorSkd40 = 165;  // humidity probe

// Channel kinds (GetChannelKind).
constexpr int kChannelKindTemperature = 1;
constexpr int kChannelKindHumidity = 3;

// FileTransfer::FileProcessing values.
constexpr int32_t kFileProcessingNone = -1;
constexpr int32_t kFileProcessingMail = 0;
constexpr int32_t kFileProcessingDeliver = 1;

// Alarm limits and name of one channel; entry 0 belongs to channel 1.
struct ChannelLimit {
    float Min = 0.0f;  // in the profile's TempUnit
    float Max = 0.0f;
    std::string ChannelName;
};

// One alarm zone (KLV21 only). Min 32768 means no lower bound, Max 32767 no
// upper bound; both are passed to the logger unscaled then.
struct AlarmZone {
    int32_t Event = 0;
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Leds = 0;
    int32_t Delay = 0;
    int32_t MaxExceedings = 0;
    int32_t Zone = 0;
};

// One row of the core-temperature simulation table; 14 bytes on the logger:
// @0 coefficient f32, @4 offset i16, @6 display 4 bytes, @10 min i16, @12 max i16.
struct SimulationEntry {
    float SimulationCoeffient = 0.0f;  // the key is spelled this way in the file
    int16_t SimulationOffset = 0;
    std::array<uint8_t, 4> Display{};  // first four bytes of the text, zero-filled
    int16_t MinTemp = 0;
    int16_t MaxTemp = 0;
};

// Core-temperature simulation settings (KLV21 only). The block written to the
// logger is built from this record in logger_files/.
struct Cts {
    bool Active = false;
    std::string FileName;  // kept, not used
    uint8_t Version = 0;
    uint8_t ProductId = 0;
    uint8_t Reserved = 0;           // never set from the file; byte 5 of the block
    uint8_t SimulationEntries = 0;  // table length as declared in the file
    uint8_t ChannelCount = 0;
    std::string ProductString;
    uint16_t Interval = 0;
    std::vector<SimulationEntry> Entries;  // file order
};

// Report transfer settings (KLV23 only).
struct FileTransfer {
    int32_t FileProcessing = kFileProcessingNone;
    std::string Recipient;
    std::string Subject;
    std::string Destination;
};

struct Profile {
    std::string Name;
    std::string ProgrammedBy;
    std::string Remark;
    std::string ID;  // only the first four bytes reach the logger
    bool ShowIDInDisplay = false;
    uint32_t Interval = 0;   // packed duration
    uint32_t StartMode = 0;  // 0 endless, 1 at Start, 2 immediately, 3 Start/Stop, 255 key
    std::vector<ChannelLimit> Limits;
    std::vector<AlarmZone> AlarmZones;
    int32_t Start = 0;  // seconds since 1970 UTC
    int32_t Stop = 0;
    int32_t LoggerType = 0;
    int32_t StartDelay = 0;   // minutes
    uint32_t AlarmDelay = 0;  // bit 15 alarm active, rest delay in Interval units
    std::string ReportTitle;
    std::array<std::string, 6> UserText;  // slots 1-5 only for KLV21
    std::string FileNameTemplate;
    bool EnableDisplay = false;
    bool AlarmLed = false;
    bool EnableAlarmPause = false;
    bool ExternalSensor = false;
    bool InternalSensor = false;
    uint8_t SensorType = 0;
    uint8_t AlarmZoneChannel = 0;
    bool StartOnce = false;
    int32_t DateFormat = 0;
    int32_t TimeFormat = 0;
    int32_t TimeZone = 0;           // minutes east of UTC
    int32_t DecimalSeparator = 0;   // character code in the low 8 bits
    float ActivationEnergy = 0.0f;  // kJ/mol
    int32_t StopType = 0;
    int32_t Language = 0;  // Windows primary language id
    std::string Layout;
    int32_t TempUnit = 0;  // 1 Celsius, 2 Fahrenheit
    float ScaleMin = 0.0f;
    float ScaleMax = 0.0f;
    float ScaleMinHum = 0.0f;
    float ScaleMaxHum = 0.0f;
    bool MaxMeasTimeEnabled = false;
    uint32_t MaxMeasTime = 0;    // packed duration
    std::string LoggerPassword;  // MD5 digest, 32 lower-case hex digits, or empty
    morvane::Cts Cts;
    morvane::FileTransfer FileTransfer;

    // Number of measuring channels the profile configures.
    int GetChannelCount() const;
    // Kind of the channel with 0-based index: kChannelKindTemperature or kChannelKindHumidity.
    int GetChannelKind(int index) const;
    // FileNameTemplate with its placeholders in the logger's short form ("{DATE}" -> "*d").
    std::string GetLoggerFileNameTemplate() const;
};

}  // namespace morvane
