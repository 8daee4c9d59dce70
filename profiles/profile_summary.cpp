#include "profiles/profile_summary.h"

#include <algorithm>
#include <atomic>

#include "base/c_format.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "profiles/html_escape.h"
#include "profiles/profile_fields.h"
#include "profiles/timestamp.h"

namespace morvane {

namespace {

// Group numbers for the whole process: the page addresses groups by number,
// and every summary continues where the previous one stopped.
std::atomic<int> g_next_group{0};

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
    if (!p.external_sensor) {
        return LoadString(kStrProbeNone);
    }
    switch (p.sensor_type) {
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
    return FormatC("%.1f", value);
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
    if (!p.external_sensor) {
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
        if (!p_.not_approved.empty()) {
            // First, so that it is seen before the settings: nothing is programmed.
            out_ += "<table width='100%'><tr><td class='notApproved'>" +
                    HtmlEscape(LoadString(kStrProfileNotApproved) + ": " + p_.not_approved) +
                    "</td></tr></table>";
        }
        Measurement();
        Alarm();
        Limits();
        if (p_.logger_type == kLoggerTypeKlv20 || p_.logger_type == kLoggerTypeKlv21) {
            Probe();
        }
        if (p_.logger_type == kLoggerTypeKlv21) {
            Simulation();
        }
        PdfSettings();
        Scaling();
        if (p_.file_transfer.file_processing != kFileProcessingNone) {
            Transfer();
        }
        return std::move(out_);
    }

private:
    std::string Row(int label_id, const std::string& value, const std::string& unit = "") {
        return Row(LoadString(label_id), value, unit);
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
        switch (p_.logger_type) {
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

    void Group(int title_id, const std::string& rows) {
        const std::string n = std::to_string(g_next_group.fetch_add(1));
        out_ += "<table width='100%' cellspacing='1'>";
        out_ += "<tr class='rowHeaderGroup' onClick='toggleGroup(\"" + n + "\")' ";
        out_ += " onMouseOver='changeGroupBtn(\"" + n + "\", true)' onMouseOut='changeGroupBtn(\"" +
                n + "\", false)'>";
        out_ += "<td colspan='2'><img src='res://morvane.exe/JPEG/139' id='groupBtn" + n +
                "' class='groupBtn' align='left'/>";
        out_ += LoadString(title_id);
        out_ += "</td></tr></table>";
        out_ += "<div id='groupDiv" + n + "'><table width='100%' cellspacing='1'>";
        out_ += "<tr class='rowHeader'><td colspan='2'>";
        out_ += rows;
        out_ += "</table></div>";
    }

    void Measurement() {
        std::string start_text;
        std::string stop_text;
        switch (p_.start_mode) {
            case 0:
            case 2:
            case 255:
                start_text = stop_text = "-";
                break;
            case 1:
            case 3:
                start_text = Timestamp::FromUnixTime(p_.start).Format(true, kFormatDateTime,
                                                                      kLocaleUserDefault);
                if (p_.start_mode == 3) {
                    stop_text = Timestamp::FromUnixTime(p_.stop).Format(true, kFormatDateTime,
                                                                        kLocaleUserDefault);
                }
                break;
            default:
                break;
        }
        std::string max_meas_time =
            p_.max_meas_time_enabled
                ? Row(kStrMaxMeasTime, IntText(PackedDurationCount(p_.max_meas_time)),
                      DurationUnitText(p_.max_meas_time))
                : Row(kStrMaxMeasTime, LoadString(kStrDeactivated));
        std::string temp_unit =
            Row(kStrTempUnit, p_.temp_unit == 1 ? kDegreeCelsius : kDegreeFahrenheit);
        std::string display = Only(kForKlv20And21, Row(kStrDisplay, OnOff(p_.enable_display)));
        std::string start_delay =
            Row(kStrStartDelay, IntText(p_.start_delay), LoadString(kStrMinutes));
        std::string stop_type = Only(kForKlv20And21, Row(kStrStopType, StopTypeText(p_.stop_type)));
        std::string stop = Row(kStrStop, stop_text);
        std::string start = Row(kStrStart, start_text);
        std::string interval = Row(kStrInterval, IntText(PackedDurationCount(p_.interval)),
                                   DurationUnitText(p_.interval));
        std::string mode = Row(kStrMode, StartModeText(p_.start_mode));
        std::string programmed_by = Row(kStrProgrammedBy, HtmlEscape(p_.programmed_by));
        Group(kStrGroupMeasurement, programmed_by + mode + interval + start + stop + stop_type +
                                        start_delay + display + temp_unit + max_meas_time);
    }

    void Alarm() {
        std::string pause = Only(kForKlv20And21, Row(kStrAlarmPause, OnOff(p_.enable_alarm_pause)));
        std::string delay =
            Row(kStrAlarmDelay, IntText(static_cast<int32_t>(p_.alarm_delay & ~kAlarmActiveBit)),
                DurationUnitText(p_.interval));
        std::string led = Row(kStrAlarmLed, OnOff(p_.alarm_led));
        Group(kStrGroupAlarm, led + delay + pause);
    }

    void Limits() {
        const std::string unit = p_.temp_unit == 1 ? kUnitC : kUnitF;
        const size_t count =
            std::min(p_.limits.size(), static_cast<size_t>(std::max(0, p_.GetChannelCount())));
        std::string rows;
        for (size_t i = 0; i < count; ++i) {
            const ChannelLimit& limit = p_.limits[i];
            const int n = static_cast<int>(i) + 1;
            rows += Row(NumberedLabel(kStrMinN, n), DecimalText(limit.min), unit);
            rows += Row(NumberedLabel(kStrMaxN, n), DecimalText(limit.max), unit);
            rows += Row(NumberedLabel(kStrChannelNameN, n), HtmlEscape(limit.channel_name));
        }
        Group(kStrGroupLimits, rows);
    }

    void Probe() {
        std::string rows = Only(kForKlv20And21, Row(kStrExternalProbe, ProbeText(p_)));
        if (p_.internal_sensor) {
            rows += Only(kForKlv20And21, Row(kStrInternalChannel, LoadString(kStrOn)));
        }
        Group(kStrGroupProbe, rows);
    }

    void Simulation() {
        const bool shown = p_.cts.active && !p_.cts.product_string.empty();
        Group(kStrGroupSimulation,
              Row(kStrProduct, shown ? HtmlEscape(p_.cts.product_string) : "-"));
    }

    void PdfSettings() {
        std::string report_title = Row(kStrReportTitle, HtmlEscape(p_.report_title));
        std::string show_id =
            Only(kForKlv20And21, Row(kStrShowProfileId, OnOff(p_.show_id_in_display)));
        std::string id = Only(kForKlv20And21, Row(kStrId, HtmlEscape(p_.id)));
        // A separator of 0 (the key absent) shows nothing rather than a NUL byte.
        const char separator = static_cast<char>(p_.decimal_separator & 0xFF);
        std::string decimal = Row(kStrDecimalSeparator,
                                  separator == '\0' ? "" : HtmlEscape(std::string(1, separator)));
        std::string time_zone = Row(kStrTimeZone, TimeZoneName(p_.time_zone));
        std::string time_format = Row(kStrTimeFormat, TimeFormatText(p_.time_format));
        std::string date_format = Row(kStrDateFormat, DateFormatText(p_.date_format));
        std::string file_name = Row(kStrFileName, HtmlEscape(p_.file_name_template));
        std::string layout = Row(kStrLayout, HtmlEscape(p_.layout));
        std::string language = Row(kStrLanguage, LanguageName(p_.language));
        std::string energy =
            Only(kForKlv21, Row(kStrActivationEnergy, DecimalText(p_.activation_energy), "kJ/mol"));
        std::string texts = HtmlEscape(p_.user_text[0]);
        if (p_.logger_type == kLoggerTypeKlv21) {
            for (int i = 1; i <= 5; ++i) {
                texts += "<br>" + HtmlEscape(p_.user_text[i]);
            }
        }
        std::string texts_row = Row(kStrTexts, texts);
        Group(kStrGroupPdf, file_name + date_format + time_format + time_zone + decimal + id +
                                show_id + report_title + texts_row + energy + language + layout);
    }

    void Scaling() {
        std::string temp_min = LoadString(kStrAutomatically);
        std::string temp_max = temp_min;
        std::string temp_unit;
        if (p_.scale_min != 0.0f || p_.scale_max != 0.0f) {
            temp_min = DecimalText(p_.scale_min);
            temp_max = DecimalText(p_.scale_max);
            temp_unit = p_.temp_unit == 1 ? kUnitC : kUnitF;
        }
        std::string hum_min = LoadString(kStrAutomatically);
        std::string hum_max = hum_min;
        std::string hum_unit;
        if (p_.scale_min_hum != 0.0f || p_.scale_max_hum != 0.0f) {
            hum_min = DecimalText(p_.scale_min_hum);
            hum_max = DecimalText(p_.scale_max_hum);
            hum_unit = LoadString(kStrPercentRh);
        }
        std::string max_row = Row(kStrTempMax, temp_max, temp_unit);
        std::string min_row = Row(kStrTempMin, temp_min, temp_unit);
        std::string rows = min_row + max_row;
        if (HasHumidityChannel(p_)) {
            std::string hum_max_row = Row(kStrHumMax, hum_max, hum_unit);
            std::string hum_min_row = Row(kStrHumMin, hum_min, hum_unit);
            rows += hum_min_row + hum_max_row;
        }
        Group(kStrGroupScaling, rows);
    }

    void Transfer() {
        const FileTransfer& t = p_.file_transfer;
        std::string rows;
        if (t.file_processing == kFileProcessingMail) {
            std::string subject = Row(kStrSubject, HtmlEscape(t.subject));
            std::string recipient = Row(kStrRecipient, HtmlEscape(t.recipient));
            rows = recipient + subject;
        } else {
            rows = Row(kStrTargetLocation, HtmlEscape(t.destination));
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
    return g_next_group.load();
}

}  // namespace morvane
