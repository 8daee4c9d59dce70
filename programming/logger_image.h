#pragma once
// LoggerImage: every value a logger is to hold after programming, computed
// once from the profile and what the logger reported (its type and firmware).
// Sending, the profile's fault checks, the read-back verification and the
// inspection of a logger all take their values from here, so that what is
// checked, what is sent and what is compared cannot drift apart.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_records.h"
#include "programming/logger_steps.h"

namespace morvane {

struct Profile;

// Types 12 and 268 are both a KLV23.
bool IsKlv23(uint16_t device_type);
// A type some profile is for: a KLV20, a KLV21 or a KLV23.
bool IsKnownLoggerType(uint16_t device_type);
// The model a type stands for, as profiles name it (268 is a KLV23, 12).
uint16_t LoggerModelOf(uint16_t device_type);

// A decimal of the profile (its text as the file wrote it, or `value`) in
// tenths, truncated toward zero; Fahrenheit values are converted to Celsius
// first. Taken exactly from a finite decimal text; forms the exact reader
// leaves to atof (hexadecimal) give their double value. None when the value
// is not finite. The one place a limit, a scale end or the activation energy
// becomes tenths.
std::optional<double> ProfileTenths(const std::string& text, float value, bool fahrenheit);

// One channel's limits and name as SetChannelLimits and SetChannelName send them.
struct ChannelImage {
    uint8_t channel = 1;
    int32_t lower = 0;  // tenths
    int32_t upper = 0;
    std::string name;
};

// The programming steps' values for one logger.
struct LoggerImage {
    uint16_t device_type = 0;  // 268 taken as 12
    uint32_t firmware_number = 0;
    std::string password;  // as SetPassword sends it (the profile's digest text); empty: none
    std::optional<uint16_t> alarm_delay_word;  // none: the alarm is off, nothing is sent
    uint16_t channel_count = 0;
    std::vector<ChannelImage> channels;
    std::vector<ChannelSetting> channel_settings;  // the host-written parts of the records
    std::vector<uint8_t> report_texts;             // item 4
    int32_t report_settings_fault = 0;             // CheckReportSettings; 0: item 5 below is sent
    std::vector<uint8_t> report_settings;          // item 5
    // KLV21: the simulation block (extended 35; none below its firmware), the
    // activation energy (item 6) and the alarm zones (none without a zone channel).
    std::optional<std::vector<uint8_t>> simulation_block;
    std::optional<std::vector<uint8_t>> activation_energy;
    std::optional<AlarmZoneBlock> alarm_zones;
    std::array<std::string, 4> text_lines;          // lines 1-4; line 4 "Programmed by"
    std::optional<std::vector<KeyAction>> actions;  // none for a KLV23 (no action table)
};

// The image for a logger of `device_type` with `firmware_number`.
LoggerImage BuildLoggerImage(const Profile& profile, uint16_t device_type,
                             uint32_t firmware_number);

// The action-table entries of key actions as SetActionTable sends them.
std::vector<ActionEntry> ActionEntries(const std::vector<KeyAction>& actions);

}  // namespace morvane
