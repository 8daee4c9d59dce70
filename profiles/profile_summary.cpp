#include "profiles/profile_summary.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/string_table.h"
#include "profiles/html_escape.h"
#include "profiles/timestamp.h"

namespace morvane {

namespace {

// Group numbers for the whole process: the page addresses groups by number,
// and every summary continues where the previous one stopped.
std::atomic<int> g_nextGroup{0};

// String table ids of the labels, group titles and values.
enum TextId : int {
    kStrStartModeEndless = 102,  // 102-106 start modes
    kStrSeconds = 107,
    kStrMinutes = 108,
    kStrHours = 109,
    kStrMinN = 110,
    kStrMaxN = 111,
    kStrId = 113,
    kStrInterval = 114,
    kStrMode = 115,
    kStrStart = 116,
    kStrStop = 117,
    kStrStartDelay = 118,
    kStrAlarmDelay = 119,
    kStrDisplay = 120,
    kStrReportTitle = 121,
    kStrAlarmLed = 123,
    kStrTexts = 124,
    kStrDateFormat = 125,
    kStrTimeFormat = 126,
    kStrTimeZone = 127,
    kStrActivationEnergy = 128,
    kStrFileName = 129,
    kStrOn = 132,
    kStrOff = 133,
    kStrAlarmPause = 135,
    kStrDateFormatFirst = 136,  // 136-144 date formats
    kStrDecimalSeparator = 145,
    kStrShowProfileId = 148,
    kStrLanguage = 149,
    kStrLayout = 150,
    kStrProbeNone = 151,
    kStrTempUnit = 152,
    kStrStopType = 153,
    kStrStopTypeFirst = 154,  // 154-156 stop types
    kStrInternalChannel = 157,
    kStrExternalProbe = 158,
    kStrGroupMeasurement = 160,
    kStrGroupPdf = 161,
    kStrGroupAlarm = 162,
    kStrGroupProbe = 163,
    kStrGroupLimits = 164,
    kStrChannelNameN = 165,
    kStrGroupScaling = 166,
    kStrAutomatically = 167,
    kStrPercentRh = 168,
    kStrTempMin = 169,
    kStrTempMax = 170,
    kStrHumMin = 171,
    kStrHumMax = 172,
    kStrProgrammedBy = 173,
    kStrGroupFileTransfer = 174,
    kStrRecipient = 175,
    kStrSubject = 176,
    kStrTargetLocation = 177,
    kStrMaxMeasTime = 178,
    kStrDeactivated = 179,
    kStrGroupSimulation = 182,
    kStrProduct = 183,
};

// Masks of the type filter.
constexpr int kForKlv20 = 1;
constexpr int kForKlv21 = 2;
constexpr int kForKlv23 = 4;
constexpr int kForKlv20And21 = kForKlv20 | kForKlv21;

const char kUnknown[] = "?";
const char kDegreeCelsius[] =
    "\xB0"
    "Celsius";
const char kDegreeFahrenheit[] =
    "\xB0"
    "Fahrenheit";
const char kUnitC[] =
    "\xB0"
    "C";
const char kUnitF[] =
    "\xB0"
    "F";

struct TimeZoneName {
    const char* name;
    float hours;
};

const TimeZoneName kTimeZones[] = {
    {"(GMT-12:00)", -12},   {"(GMT-11:00)", -11},  {"(GMT-10:00)", -10},   {"(GMT-09:00)", -9},
    {"(GMT-08:00)", -8},    {"(GMT-07:00)", -7},   {"(GMT-06:00)", -6},    {"(GMT-05:00)", -5},
    {"(GMT-04:30)", -4.5f}, {"(GMT-04:00)", -4},   {"(GMT-03:30)", -3.5f}, {"(GMT-03:00)", -3},
    {"(GMT-02:00)", -2},    {"(GMT-01:00)", -1},   {"(GMT)", 0},           {"(GMT+01:00)", 1},
    {"(GMT+02:00)", 2},     {"(GMT+03:00)", 3},    {"(GMT+03:30)", 3.5f},  {"(GMT+04:00)", 4},
    {"(GMT+04:30)", 4.5f},  {"(GMT+05:00)", 5},    {"(GMT+05:30)", 5.5f},  {"(GMT+05:45)", 5.75f},
    {"(GMT+06:00)", 6},     {"(GMT+06:30)", 6.5f}, {"(GMT+07:00)", 7},     {"(GMT+08:00)", 8},
    {"(GMT+09:00)", 9},     {"(GMT+09:30)", 9.5f}, {"(GMT+10:00)", 10},    {"(GMT+11:00)", 11},
    {"(GMT+12:00)", 12},    {"(GMT+13:00)", 13},
};

std::string TimeZoneText(int32_t minutes) {
    const float value = static_cast<float>(minutes);
    for (const auto& zone : kTimeZones) {
        if (value == zone.hours * 60.0f) {
            return zone.name;
        }
    }
    return kUnknown;
}

std::string LanguageText(int32_t language) {
    switch (language) {
        case 4:
            return "Chinese";
        case 5:
            return "Czech";
        case 7:
            return "German";
        case 9:
            return "English";
        case 10:
            return "Spanish";
        case 12:
            return "French";
        case 16:
            return "Italian";
        case 17:
            return "Japanese";
        case 19:
            return "Dutch";
        default:
            return "unknown language";
    }
}

std::string StartModeText(uint32_t mode) {
    if (mode <= 3) {
        return LoadString(kStrStartModeEndless + static_cast<int>(mode));
    }
    return mode == 255 ? LoadString(kStrStartModeEndless + 4) : kUnknown;
}

std::string DurationUnitText(uint32_t packed) {
    switch (PackedDurationUnit(packed)) {
        case kDurationUnitSeconds:
            return LoadString(kStrSeconds);
        case kDurationUnitMinutes:
            return LoadString(kStrMinutes);
        case kDurationUnitHours:
            return LoadString(kStrHours);
        default:
            return kUnknown;
    }
}

std::string DateFormatText(int32_t format) {
    return format >= 0 && format <= 8 ? LoadString(kStrDateFormatFirst + format) : kUnknown;
}

std::string TimeFormatText(int32_t format) {
    if (format == 0) {
        return "24h";
    }
    return format == 1 ? "12h (am/pm)" : kUnknown;
}

std::string StopTypeText(int32_t type) {
    return type >= 0 && type <= 2 ? LoadString(kStrStopTypeFirst + type) : kUnknown;
}

std::string ProbeText(const Profile& p) {
    if (!p.ExternalSensor) {
        return LoadString(kStrProbeNone);
    }
    switch (p.SensorType) {
        case kSensorSka10:
            return "SKA 10";
        case kSensorSkb12:
            return "SKB 12";
        case kSensorSkb15:
            return "SKB 15";
        case kSensorSkb21:
            return "SKB 21";
        case kSensorSkd30:
            return "SKD 30";
        case kSensorSkd40:
            return "SKD 40";
        default:
            return "";
    }
}

std::string OnOff(bool on) {
    return LoadString(on ? kStrOn : kStrOff);
}

std::string IntText(long long value) {
    return std::to_string(value);
}

std::string DecimalText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A label whose table text holds "%d" for the channel number.
std::string NumberedLabel(int id, int n) {
    std::string label = LoadString(id);
    size_t at = label.find("%d");
    if (at != std::string::npos) {
        label.replace(at, 2, std::to_string(n));
    }
    return label;
}

bool HasHumidityChannel(const Profile& p) {
    if (!p.ExternalSensor) {
        return false;
    }
    const int count = p.GetChannelCount();
    for (int i = 0; i < count; ++i) {
        if (p.GetChannelKind(i) == kChannelKindHumidity) {
            return true;
        }
    }
    return false;
}

// Builds one summary. Rows are striped in the order they are built, which in
// several groups is the reverse of the order they are shown in.
class SummaryBuilder {
public:
    explicit SummaryBuilder(const Profile& profile) : p_(profile) {}

    std::string Build() {
        Measurement();
        Alarm();
        Limits();
        if (p_.LoggerType == kLoggerTypeKlv20 || p_.LoggerType == kLoggerTypeKlv21) {
            Probe();
        }
        if (p_.LoggerType == kLoggerTypeKlv21) {
            Simulation();
        }
        PdfSettings();
        Scaling();
        if (p_.FileTransfer.FileProcessing != kFileProcessingNone) {
            Transfer();
        }
        return std::move(out_);
    }

private:
    std::string Row(int labelId, const std::string& value, const std::string& unit = "") {
        return Row(LoadString(labelId), value, unit);
    }
    std::string Row(const std::string& label, const std::string& value,
                    const std::string& unit = "") {
        const char* c = stripe_ ? " class='column'" : "";
        stripe_ = !stripe_;
        return std::string("<tr><td width='50%'") + c + ">" + label + "</td><td width='50%'" + c +
               ">" + value + " " + unit + "</td></tr>";
    }
    // The type filter: a row not meant for this model is dropped, and the
    // stripe is turned back so the dropped row leaves no gap in the stripes.
    std::string Only(int mask, std::string row) {
        if (Kept(mask)) {
            return row;
        }
        stripe_ = !stripe_;
        return {};
    }
    bool Kept(int mask) const {
        switch (p_.LoggerType) {
            case kLoggerTypeKlv20:
                return (mask & kForKlv20) != 0;
            case kLoggerTypeKlv21:
                return (mask & kForKlv21) != 0;
            case kLoggerTypeKlv23:
                return (mask & kForKlv23) != 0;
            default:
                return false;
        }
    }

    void Group(int titleId, const std::string& rows) {
        const std::string n = std::to_string(g_nextGroup.fetch_add(1));
        out_ += "<table width='100%' cellspacing='1'>";
        out_ += "<tr class='rowHeaderGroup' onClick='toggleGroup(\"" + n + "\")' ";
        out_ += " onMouseOver='changeGroupBtn(\"" + n + "\", true)' onMouseOut='changeGroupBtn(\"" +
                n + "\", false)'>";
        out_ += "<td colspan='2'><img src='res://morvane.exe/JPEG/139' id='groupBtn" + n +
                "' class='groupBtn' align='left'/>";
        out_ += LoadString(titleId);
        out_ += "</td></tr></table>";
        out_ += "<div id='groupDiv" + n + "'><table width='100%' cellspacing='1'>";
        out_ += "<tr class='rowHeader'><td colspan='2'>";
        out_ += rows;
        out_ += "</table></div>";
    }

    void Measurement() {
        std::string startText;
        std::string stopText;
        switch (p_.StartMode) {
            case 0:
            case 2:
            case 255:
                startText = stopText = "-";
                break;
            case 1:
            case 3:
                startText = Timestamp::FromUnixTime(p_.Start).Format(true, kFormatDateTime,
                                                                     kLocaleUserDefault);
                if (p_.StartMode == 3) {
                    stopText = Timestamp::FromUnixTime(p_.Stop).Format(true, kFormatDateTime,
                                                                       kLocaleUserDefault);
                }
                break;
            default:
                break;
        }
        std::string maxMeasTime =
            p_.MaxMeasTimeEnabled
                ? Row(kStrMaxMeasTime, IntText(PackedDurationCount(p_.MaxMeasTime)),
                      DurationUnitText(p_.MaxMeasTime))
                : Row(kStrMaxMeasTime, LoadString(kStrDeactivated));
        std::string tempUnit =
            Row(kStrTempUnit, p_.TempUnit == 1 ? kDegreeCelsius : kDegreeFahrenheit);
        std::string display = Only(kForKlv20And21, Row(kStrDisplay, OnOff(p_.EnableDisplay)));
        std::string startDelay =
            Row(kStrStartDelay, IntText(p_.StartDelay), LoadString(kStrMinutes));
        std::string stopType = Only(kForKlv20And21, Row(kStrStopType, StopTypeText(p_.StopType)));
        std::string stop = Row(kStrStop, stopText);
        std::string start = Row(kStrStart, startText);
        std::string interval = Row(kStrInterval, IntText(PackedDurationCount(p_.Interval)),
                                   DurationUnitText(p_.Interval));
        std::string mode = Row(kStrMode, StartModeText(p_.StartMode));
        std::string programmedBy = Row(kStrProgrammedBy, HtmlEscape(p_.ProgrammedBy));
        Group(kStrGroupMeasurement, programmedBy + mode + interval + start + stop + stopType +
                                        startDelay + display + tempUnit + maxMeasTime);
    }

    void Alarm() {
        std::string pause = Only(kForKlv20And21, Row(kStrAlarmPause, OnOff(p_.EnableAlarmPause)));
        std::string delay =
            Row(kStrAlarmDelay, IntText(static_cast<int32_t>(p_.AlarmDelay & ~kAlarmActiveBit)),
                DurationUnitText(p_.Interval));
        std::string led = Row(kStrAlarmLed, OnOff(p_.AlarmLed));
        Group(kStrGroupAlarm, led + delay + pause);
    }

    void Limits() {
        const std::string unit = p_.TempUnit == 1 ? kUnitC : kUnitF;
        const size_t count =
            std::min(p_.Limits.size(), static_cast<size_t>(std::max(0, p_.GetChannelCount())));
        std::string rows;
        for (size_t i = 0; i < count; ++i) {
            const ChannelLimit& limit = p_.Limits[i];
            const int n = static_cast<int>(i) + 1;
            rows += Row(NumberedLabel(kStrMinN, n), DecimalText(limit.Min), unit);
            rows += Row(NumberedLabel(kStrMaxN, n), DecimalText(limit.Max), unit);
            rows += Row(NumberedLabel(kStrChannelNameN, n), HtmlEscape(limit.ChannelName));
        }
        Group(kStrGroupLimits, rows);
    }

    void Probe() {
        std::string rows = Only(kForKlv20And21, Row(kStrExternalProbe, ProbeText(p_)));
        if (p_.InternalSensor) {
            rows += Only(kForKlv20And21, Row(kStrInternalChannel, LoadString(kStrOn)));
        }
        Group(kStrGroupProbe, rows);
    }

    void Simulation() {
        const bool shown = p_.Cts.Active && !p_.Cts.ProductString.empty();
        Group(kStrGroupSimulation,
              Row(kStrProduct, shown ? HtmlEscape(p_.Cts.ProductString) : "-"));
    }

    void PdfSettings() {
        std::string reportTitle = Row(kStrReportTitle, HtmlEscape(p_.ReportTitle));
        std::string showId =
            Only(kForKlv20And21, Row(kStrShowProfileId, OnOff(p_.ShowIDInDisplay)));
        std::string id = Only(kForKlv20And21, Row(kStrId, HtmlEscape(p_.ID)));
        // A separator of 0 (the key absent) shows nothing rather than a NUL byte.
        const char separator = static_cast<char>(p_.DecimalSeparator & 0xFF);
        std::string decimal = Row(kStrDecimalSeparator,
                                  separator == '\0' ? "" : HtmlEscape(std::string(1, separator)));
        std::string timeZone = Row(kStrTimeZone, TimeZoneText(p_.TimeZone));
        std::string timeFormat = Row(kStrTimeFormat, TimeFormatText(p_.TimeFormat));
        std::string dateFormat = Row(kStrDateFormat, DateFormatText(p_.DateFormat));
        std::string fileName = Row(kStrFileName, HtmlEscape(p_.FileNameTemplate));
        std::string layout = Row(kStrLayout, HtmlEscape(p_.Layout));
        std::string language = Row(kStrLanguage, LanguageText(p_.Language));
        std::string energy =
            Only(kForKlv21, Row(kStrActivationEnergy, DecimalText(p_.ActivationEnergy), "kJ/mol"));
        std::string texts = HtmlEscape(p_.UserText[0]);
        if (p_.LoggerType == kLoggerTypeKlv21) {
            for (int i = 1; i <= 5; ++i) {
                texts += "<br>" + HtmlEscape(p_.UserText[i]);
            }
        }
        std::string textsRow = Row(kStrTexts, texts);
        Group(kStrGroupPdf, fileName + dateFormat + timeFormat + timeZone + decimal + id + showId +
                                reportTitle + textsRow + energy + language + layout);
    }

    void Scaling() {
        std::string tempMin = LoadString(kStrAutomatically);
        std::string tempMax = tempMin;
        std::string tempUnit;
        if (p_.ScaleMin != 0.0f || p_.ScaleMax != 0.0f) {
            tempMin = DecimalText(p_.ScaleMin);
            tempMax = DecimalText(p_.ScaleMax);
            tempUnit = p_.TempUnit == 1 ? kUnitC : kUnitF;
        }
        std::string humMin = LoadString(kStrAutomatically);
        std::string humMax = humMin;
        std::string humUnit;
        if (p_.ScaleMinHum != 0.0f || p_.ScaleMaxHum != 0.0f) {
            humMin = DecimalText(p_.ScaleMinHum);
            humMax = DecimalText(p_.ScaleMaxHum);
            humUnit = LoadString(kStrPercentRh);
        }
        std::string maxRow = Row(kStrTempMax, tempMax, tempUnit);
        std::string minRow = Row(kStrTempMin, tempMin, tempUnit);
        std::string rows = minRow + maxRow;
        if (HasHumidityChannel(p_)) {
            std::string humMaxRow = Row(kStrHumMax, humMax, humUnit);
            std::string humMinRow = Row(kStrHumMin, humMin, humUnit);
            rows += humMinRow + humMaxRow;
        }
        Group(kStrGroupScaling, rows);
    }

    void Transfer() {
        const FileTransfer& t = p_.FileTransfer;
        std::string rows;
        if (t.FileProcessing == kFileProcessingMail) {
            std::string subject = Row(kStrSubject, HtmlEscape(t.Subject));
            std::string recipient = Row(kStrRecipient, HtmlEscape(t.Recipient));
            rows = recipient + subject;
        } else {
            rows = Row(kStrTargetLocation, HtmlEscape(t.Destination));
        }
        Group(kStrGroupFileTransfer, rows);
    }

    const Profile& p_;
    std::string out_;
    bool stripe_ = false;  // starts false for every summary
};

}  // namespace

std::string BuildProfileSummary(const Profile& profile) {
    return SummaryBuilder(profile).Build();
}

int NextSummaryGroupNumber() {
    return g_nextGroup.load();
}

}  // namespace morvane
