#pragma once
// The command codes the simulated logger knows, as the logger's firmware
// names them. Kept apart from the host's command set on purpose: the
// simulated logger is checked against the wire, not against the host's tables.
#include <cstdint>

namespace morvane::sim_code {

constexpr uint16_t kGetFirmwareVersion = 0x0A00;
constexpr uint16_t kGetDeviceType = 0x0C84;
constexpr uint16_t kGetDeviceInfo = 0x0C89;
constexpr uint16_t kSetLoggerValue = 0x0C8A;
constexpr uint16_t kGetPassword = 0x1065;
constexpr uint16_t kSetPassword = 0x1066;
constexpr uint16_t kWriteItem = 0x1061;
constexpr uint16_t kReadItem = 0x1062;
constexpr uint16_t kGetItemMask = 0x1063;
constexpr uint16_t kExtended = 0x12C0;

constexpr uint16_t kSetAlarmDelay = 0x0143;
constexpr uint16_t kGetAlarmDelay = 0x0144;
constexpr uint16_t kSetAlarmLed = 0x0145;
constexpr uint16_t kGetAlarmLed = 0x0146;
constexpr uint16_t kSetAlarmZones = 0x0149;
constexpr uint16_t kGetAlarmZones = 0x0150;
constexpr uint16_t kSetDisplayEnabled = 0x0284;
constexpr uint16_t kGetDisplayEnabled = 0x0289;
constexpr uint16_t kGetClock = 0x03C0;
constexpr uint16_t kSetClock = 0x03C1;
constexpr uint16_t kSetDaylightSaving = 0x03C3;
constexpr uint16_t kGetTimeZoneOffset = 0x03C4;
constexpr uint16_t kSetTimeZoneOffset = 0x03C5;

constexpr uint16_t kGetChannelCount = 0x0DC0;
constexpr uint16_t kSetChannelCount = 0x0DC1;
constexpr uint16_t kGetChannelConfig = 0x0DC2;
constexpr uint16_t kSetChannelConfig = 0x0DC3;
constexpr uint16_t kGetChannelLimits = 0x0DC6;
constexpr uint16_t kSetChannelLimits = 0x0DC7;
constexpr uint16_t kSetChannelName = 0x0DC8;
constexpr uint16_t kGetChannelName = 0x0DC9;

constexpr uint16_t kSetStartParameters = 0x1040;
constexpr uint16_t kGetTextLine = 0x1047;
constexpr uint16_t kSetTextLine = 0x1048;
constexpr uint16_t kSetActionTable = 0x1057;
constexpr uint16_t kGetActionTable = 0x1058;

// Extended sub-ids.
constexpr uint16_t kExtProgrammedOnce = 5;
constexpr uint16_t kExtExpiry = 8;
constexpr uint16_t kExtSimulationBlock = 35;

// SetLoggerValue: value sizes by index 1-8; index 7 is the clock.
constexpr uint8_t kValueClock = 7;
constexpr uint8_t kValueAll = 255;

}  // namespace morvane::sim_code
