#pragma once
// The one table of the loggers' protocol constants: command codes, sub-ids of
// the extended command, item ids, SetLoggerValue indexes, model types and the
// vendor id. It sits in base/ because every layer that speaks to a logger
// needs some of it: link/ the vendor id, profiles/ the model types, commands/,
// programming/ and the simulated logger (sim/) the rest. The simulated logger
// answers by these same codes; its tests check the bytes on the wire.
#include <cstdint>

namespace morvane::cmd {

// Identification and access.
constexpr uint16_t kListDevices = 0x0002;
constexpr uint16_t kGetFirmwareVersion = 0x0A00;
constexpr uint16_t kGetDeviceType = 0x0C84;
constexpr uint16_t kGetDeviceInfo = 0x0C89;
constexpr uint16_t kSetLoggerValue = 0x0C8A;
constexpr uint16_t kGetPassword = 0x1065;
constexpr uint16_t kSetPassword = 0x1066;

// Stored items and extended values.
constexpr uint16_t kWriteItem = 0x1061;
constexpr uint16_t kReadItem = 0x1062;
constexpr uint16_t kGetItemMask = 0x1063;
constexpr uint16_t kExtended = 0x12C0;
constexpr uint16_t kCommitExtended = 0x12C2;

// Alarm.
constexpr uint16_t kGetAlarmStatus = 0x0140;
constexpr uint16_t kClearAlarm = 0x0141;
constexpr uint16_t kSetAlarmDelay = 0x0143;
constexpr uint16_t kGetAlarmDelay = 0x0144;
constexpr uint16_t kSetAlarmLed = 0x0145;
constexpr uint16_t kGetAlarmLed = 0x0146;
constexpr uint16_t kSetAlarmRecords = 0x0147;
constexpr uint16_t kGetAlarmRecords = 0x0148;
constexpr uint16_t kSetAlarmZones = 0x0149;
constexpr uint16_t kGetAlarmZones = 0x0150;

// Display.
constexpr uint16_t kSetDisplayEnabled = 0x0284;
constexpr uint16_t kSetDisplayMode = 0x0285;
constexpr uint16_t kGetDisplayMode = 0x0286;
constexpr uint16_t kGetDisplayEnabled = 0x0289;

// Clock and time zone.
constexpr uint16_t kGetLoggerClock = 0x03C0;
constexpr uint16_t kSetLoggerClock = 0x03C1;
constexpr uint16_t kSetDaylightSaving = 0x03C3;
constexpr uint16_t kGetTimeZoneOffset = 0x03C4;
constexpr uint16_t kSetTimeZoneOffset = 0x03C5;

// Measurement data and texts.
constexpr uint16_t kReadMeasurementBlock = 0x0500;
constexpr uint16_t kGetIndexedValue = 0x0502;
constexpr uint16_t kSetIndexedValue = 0x0503;
constexpr uint16_t kGetMarkTime = 0x0504;
constexpr uint16_t kSetMarkTime = 0x0505;
constexpr uint16_t kSetLabelText = 0x0507;
constexpr uint16_t kSetDescriptionText = 0x0509;
constexpr uint16_t kReadEventLog = 0x0510;
constexpr uint16_t kSendRawBlock = 0x0511;
constexpr uint16_t kGetSelectorData = 0x0514;
constexpr uint16_t kSetSelectorData = 0x0515;

// Recording.
constexpr uint16_t kPrepareRecordCount = 0x08C0;
constexpr uint16_t kGetRecordCount = 0x08C1;
constexpr uint16_t kGetRecordState = 0x08C2;
constexpr uint16_t kGetRecordWord = 0x08C3;
constexpr uint16_t kSetRecordMark = 0x08C4;
constexpr uint16_t kGetRecordSummary = 0x08C5;
constexpr uint16_t kGetRecordHeader = 0x08C6;
constexpr uint16_t kSetRecordWord = 0x08C7;
constexpr uint16_t kSetRecordConfig = 0x08C8;
constexpr uint16_t kSetRecordValue = 0x08CC;
constexpr uint16_t kGetRecordValue = 0x08CD;
constexpr uint16_t kSetRecordRange = 0x08CE;
constexpr uint16_t kGetRecordPairs = 0x08CF;
constexpr uint16_t kSetRecordTime = 0x08D0;

// Memory.
constexpr uint16_t kReadMemory = 0x0B41;
constexpr uint16_t kWriteMemory = 0x0B42;
constexpr uint16_t kWriteMemoryInline = 0x0B43;

// Device settings.
constexpr uint16_t kGetCounter = 0x0C80;
constexpr uint16_t kSetCounter = 0x0C81;
constexpr uint16_t kGetServiceTime = 0x0C82;
constexpr uint16_t kSetServiceTime = 0x0C83;
constexpr uint16_t kSetDeviceWord = 0x0C85;
constexpr uint16_t kGetDescriptor = 0x0C8B;
constexpr uint16_t kSetDescriptor = 0x0C8C;
constexpr uint16_t kGetOwnerTexts = 0x0C8D;
constexpr uint16_t kSetOwnerTexts = 0x0C8E;
constexpr uint16_t kGetHardwareRevision = 0x0C8F;
constexpr uint16_t kGetParameters = 0x0C90;
constexpr uint16_t kSetParameter = 0x0C91;

// Channels.
constexpr uint16_t kGetChannelCount = 0x0DC0;
constexpr uint16_t kSetChannelCount = 0x0DC1;
constexpr uint16_t kGetChannelConfig = 0x0DC2;
constexpr uint16_t kSetChannelConfig = 0x0DC3;
constexpr uint16_t kGetChannelLimits = 0x0DC6;
constexpr uint16_t kSetChannelLimits = 0x0DC7;
constexpr uint16_t kSetChannelName = 0x0DC8;
constexpr uint16_t kGetChannelName = 0x0DC9;

// Start, texts and keys.
constexpr uint16_t kGetStartState = 0x1038;
constexpr uint16_t kSetStartState = 0x1039;
constexpr uint16_t kSetStartParameters = 0x1040;
constexpr uint16_t kGetStartStatus = 0x1042;
constexpr uint16_t kGetStatusLog = 0x1043;
constexpr uint16_t kGetStatusLogRange = 0x1044;
constexpr uint16_t kGetTextLine = 0x1047;
constexpr uint16_t kSetTextLine = 0x1048;
constexpr uint16_t kGetKeyMatrix = 0x1049;
constexpr uint16_t kGetKeyState = 0x1050;
constexpr uint16_t kSetKeyValue = 0x1051;
constexpr uint16_t kResetKeys = 0x1052;
constexpr uint16_t kSetKeyTimes = 0x1053;
constexpr uint16_t kSetKeyMode = 0x1054;
constexpr uint16_t kGetKeyTimes = 0x1056;
constexpr uint16_t kSetActionTable = 0x1057;
constexpr uint16_t kGetActionTable = 0x1058;
constexpr uint16_t kGetScheduleTable = 0x1059;
constexpr uint16_t kGetThresholdTable = 0x1060;
constexpr uint16_t kFlagPair = 0x1070;

// Module.
constexpr uint16_t kGetModuleState = 0x1190;
constexpr uint16_t kSetModuleKey = 0x1191;
constexpr uint16_t kSetModuleChannel = 0x1192;
constexpr uint16_t kGetModuleChannel = 0x1193;
constexpr uint16_t kSetModuleMode = 0x1194;
constexpr uint16_t kResetModule = 0x1195;

}  // namespace morvane::cmd

namespace morvane {

// Sub-ids of the extended command.
constexpr uint16_t kExtProgrammedOnce = 5;  // a single-use logger was programmed
constexpr uint16_t kExtExpiryTime = 8;      // seconds since 1970; 0: none
constexpr uint16_t kExtSimulationBlock = 35;
constexpr uint16_t kExtFlag = 225;
constexpr uint16_t kExtClearFlag = 226;

// Item ids of the stored data blocks.
constexpr uint8_t kItemLayout = 2;
constexpr uint8_t kItemLanguagePackage = 3;
constexpr uint8_t kItemReportTexts = 4;
constexpr uint8_t kItemReportSettings = 5;
constexpr uint8_t kItemActivationEnergy = 6;  // KLV21 only
constexpr uint8_t kItemFontCrt = 12;          // the language package's ".crt" font
constexpr uint8_t kItemFontFnt = 13;          // the language package's ".fnt" font
constexpr uint8_t kItemStoredLayout = 15;     // the format of the stored layout
constexpr uint8_t kItemStoredLanguage = 16;   // the format of the stored language package
constexpr uint8_t kItemFormatList = 18;       // the formats the logger accepts
constexpr uint8_t kItemFileBundle = 19;

// SetLoggerValue indexes: 1-5 32-bit, 6 16-bit, 7 the clock (32-bit, seconds
// since 1970), 8 one byte; 255 sends values 1-7.
constexpr uint8_t kLoggerValueClock = 7;
constexpr uint8_t kLoggerValueAll = 255;

// Model types, as GetDeviceType answers them and as a profile's LoggerType
// names them; 268 is a second type code of the KLV23.
constexpr int32_t kLoggerTypeKlv20 = 10;
constexpr int32_t kLoggerTypeKlv21 = 11;
constexpr int32_t kLoggerTypeKlv23 = 12;
constexpr int32_t kLoggerTypeKlv23Alternate = 268;

// USB vendor id of the loggers.
constexpr uint32_t kLoggerVendorId = 0x19BA;

// The bit of the item mask that tells whether item n is present: bit n below
// 18, bit n - 3 from 18 on (item 18 is bit 15).
constexpr uint16_t ItemMaskBit(uint8_t item) {
    int bit = item < 18 ? item : item - 3;
    return bit < 16 ? static_cast<uint16_t>(1u << bit) : 0;
}

}  // namespace morvane
