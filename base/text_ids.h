#pragma once
// The ids of the string table's texts (base/string_table.cpp) that the code
// loads by name. Ids that start a range are followed by its other texts in
// order.

namespace morvane {

inline constexpr int kStrAboutMenu = 101;
inline constexpr int kStrStartModeEndless = 102;  // 102-106 start modes
inline constexpr int kStrSeconds = 107;
inline constexpr int kStrMinutes = 108;
inline constexpr int kStrHours = 109;
inline constexpr int kStrMinN = 110;
inline constexpr int kStrMaxN = 111;
inline constexpr int kStrId = 113;
inline constexpr int kStrInterval = 114;
inline constexpr int kStrMode = 115;
inline constexpr int kStrStart = 116;
inline constexpr int kStrStop = 117;
inline constexpr int kStrStartDelay = 118;
inline constexpr int kStrAlarmDelay = 119;
inline constexpr int kStrDisplay = 120;
inline constexpr int kStrReportTitle = 121;
inline constexpr int kStrNoConfigurations = 122;
inline constexpr int kStrAlarmLed = 123;
inline constexpr int kStrTexts = 124;
inline constexpr int kStrDateFormat = 125;
inline constexpr int kStrTimeFormat = 126;
inline constexpr int kStrTimeZone = 127;
inline constexpr int kStrActivationEnergy = 128;
inline constexpr int kStrFileName = 129;
inline constexpr int kStrOn = 132;
inline constexpr int kStrOff = 133;
inline constexpr int kStrReprogramQuestion = 134;
inline constexpr int kStrAlarmPause = 135;
inline constexpr int kStrDateFormatFirst = 136;  // 136-144 date formats
inline constexpr int kStrDecimalSeparator = 145;
inline constexpr int kStrShowProfileId = 148;
inline constexpr int kStrLanguage = 149;
inline constexpr int kStrLayout = 150;
inline constexpr int kStrProbeNone = 151;
inline constexpr int kStrTempUnit = 152;
inline constexpr int kStrStopType = 153;
inline constexpr int kStrStopTypeFirst = 154;  // 154-156 stop types
inline constexpr int kStrInternalChannel = 157;
inline constexpr int kStrExternalProbe = 158;
inline constexpr int kStrAlreadyProgrammed = 159;
inline constexpr int kStrGroupMeasurement = 160;
inline constexpr int kStrGroupPdf = 161;
inline constexpr int kStrGroupAlarm = 162;
inline constexpr int kStrGroupProbe = 163;
inline constexpr int kStrGroupLimits = 164;
inline constexpr int kStrChannelNameN = 165;
inline constexpr int kStrGroupScaling = 166;
inline constexpr int kStrAutomatically = 167;
inline constexpr int kStrPercentRh = 168;
inline constexpr int kStrTempMin = 169;
inline constexpr int kStrTempMax = 170;
inline constexpr int kStrHumMin = 171;
inline constexpr int kStrHumMax = 172;
inline constexpr int kStrProgrammedBy = 173;
inline constexpr int kStrGroupFileTransfer = 174;
inline constexpr int kStrRecipient = 175;
inline constexpr int kStrSubject = 176;
inline constexpr int kStrTargetLocation = 177;
inline constexpr int kStrMaxMeasTime = 178;
inline constexpr int kStrDeactivated = 179;
inline constexpr int kStrPasswordLabel = 180;
inline constexpr int kStrWrongPassword = 181;
inline constexpr int kStrGroupSimulation = 182;
inline constexpr int kStrProduct = 183;
inline constexpr int kStrResolvingName = 184;  // format: host name
inline constexpr int kStrResolvedName = 185;   // format: host name
inline constexpr int kStrConnectingSocket = 186;
inline constexpr int kStrRequestSent = 187;
inline constexpr int kStrSendingRequest = 188;
inline constexpr int kStrConnectedToServer = 189;
inline constexpr int kStrClosingConnection = 192;
inline constexpr int kStrConnectionClosed = 193;
inline constexpr int kStrReadBytesRate = 194;  // format: bytes, kB/s
inline constexpr int kStrReadBytes = 195;      // format: bytes
inline constexpr int kStrDownloadCancelled = 196;
inline constexpr int kStrFirmwareUpdateQuestion = 197;  // format: old, new version
inline constexpr int kStrUpdateAllQuestion = 198;
inline constexpr int kStrSkipAllQuestion = 199;
inline constexpr int kStrExpired = 200;
inline constexpr int kStrFirstAddedFailure = 201;  // 201-208: programming code -N shows text N

// Programming code -263: [Profiles] RequireApproval and the profile has no approval.
inline constexpr int kStrProfileNotApproved = 263;
inline constexpr int kStrMoreLoggersThanSlots = 223;  // format: %d loggers beyond the eighth
// Firmware download bounds, each ending a download with its own status line.
inline constexpr int kStrDownloadTooLarge = 230;  // %s: the limit ("64 KiB")
inline constexpr int kStrDownloadTooSlow = 231;   // %d bytes/s, %g seconds
inline constexpr int kStrDownloadDeadline = 232;  // %g seconds
inline constexpr int kStrTooManyRedirects = 233;  // %d redirects
inline constexpr int kStrRedirectRefused = 234;   // %s: the address refused
// Told once per run when the updater cannot be started.
inline constexpr int kStrUpdaterNotVerified = 235;
inline constexpr int kStrUpdaterNoKey = 236;
inline constexpr int kStrPackageNotVerified = 237;
// A download whose body is longer than its Content-Length; %lld: that length.
inline constexpr int kStrDownloadLongerThanAnnounced = 238;
// Told once when programming attempts cannot be recorded; the reason follows.
inline constexpr int kStrRecordsFailed = 240;
// Told once when the records server cannot be reached; the reason follows.
inline constexpr int kStrRecordsServerFailed = 241;
// Told once when the record's folder was removed while running and has been
// made again; the record file's path follows.
inline constexpr int kStrRecordsRemade = 249;
// Told once when the rows that waited through an outage of the record (or of
// the records server) are written (sent); %d: how many.
inline constexpr int kStrRecordsWrittenAgain = 251;
inline constexpr int kStrRecordsServerSentAgain = 252;
// --once ends with rows the record has not taken; %d: how many, %s: the
// journal they wait in.
inline constexpr int kStrRecordsStillWaiting = 253;
// Names the logger a question is about while several are programmed at once.
inline constexpr int kStrUsbPosition = 242;  // %d: the USB position, from 1
// A setting read back differently after programming; %s names it.
inline constexpr int kStrVerifyDiffers = 250;

}  // namespace morvane
