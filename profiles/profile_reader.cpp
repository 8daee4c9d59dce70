#include "profiles/profile_reader.h"

#include <tinyxml.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/sha256_hex.h"
#include "profiles/c_number.h"
#include "profiles/element_span.h"

namespace morvane {

namespace {

const char kRootName[] = "KLV20MorvaneProfile";

// The value of a key: the value of the key element's first child node. An
// absent key, or one without content, gives the empty text.
std::string Text(const TiXmlElement* parent, const char* key) {
    if (parent == nullptr) {
        return {};
    }
    const TiXmlElement* element = parent->FirstChildElement(key);
    if (element == nullptr || element->FirstChild() == nullptr) {
        return {};
    }
    const char* value = element->FirstChild()->Value();
    return value ? value : "";
}

int32_t Int(const TiXmlElement* parent, const char* key) {
    return ParseCInt(Text(parent, key));
}

bool Flag(const TiXmlElement* parent, const char* key) {
    return Int(parent, key) != 0;
}

float Decimal(const TiXmlElement* parent, const char* key) {
    return static_cast<float>(ParseCDouble(Text(parent, key)));
}

std::string Numbered(const char* pattern, int n) {
    char key[32];
    std::snprintf(key, sizeof key, pattern, n);
    return key;
}

void ReadLimits(const TiXmlElement* limits, Profile& profile) {
    if (limits == nullptr) {
        return;  // a missing required element: empty values, the profile is kept
    }
    for (int n = 0;; ++n) {
        std::string min_key = Numbered("Min%d", n);
        if (limits->FirstChildElement(min_key.c_str()) == nullptr) {
            break;  // the list ends at the first gap
        }
        ChannelLimit limit;
        limit.min = Decimal(limits, min_key.c_str());
        limit.max = Decimal(limits, Numbered("Max%d", n).c_str());
        limit.channel_name = Text(limits, Numbered("ChannelName%d", n).c_str());
        profile.limits.push_back(std::move(limit));
    }
    profile.scale_min = Decimal(limits, "ScaleMin");
    profile.scale_max = Decimal(limits, "ScaleMax");
    profile.scale_min_hum = Decimal(limits, "ScaleMinHum");
    profile.scale_max_hum = Decimal(limits, "ScaleMaxHum");
}

void ReadAlarmZones(const TiXmlElement* zones, Profile& profile) {
    if (zones == nullptr) {
        return;
    }
    for (const TiXmlElement* e = zones->FirstChildElement("AlarmZone"); e != nullptr;
         e = e->NextSiblingElement("AlarmZone")) {
        AlarmZone zone;
        zone.zone = Int(e, "Zone");
        zone.max_exceedings = Int(e, "MaxExceedings");
        zone.delay = Int(e, "Delay");
        zone.leds = Int(e, "Leds");
        zone.max = Int(e, "Max");
        zone.min = Int(e, "Min");
        zone.event = Int(e, "Event");
        profile.alarm_zones.push_back(zone);
    }
}

void ReadCts(const TiXmlElement* cts, Cts& out) {
    if (cts == nullptr) {
        return;
    }
    out.active = Flag(cts, "Active");
    out.channel_count = static_cast<uint8_t>(Int(cts, "ChannelCount"));
    out.interval = static_cast<uint16_t>(Int(cts, "Interval"));
    out.product_id = static_cast<uint8_t>(Int(cts, "ProductId"));
    out.version = static_cast<uint8_t>(Int(cts, "Version"));
    out.file_name = Text(cts, "FileName");
    out.product_string = Text(cts, "ProductString");
    out.simulation_entries = static_cast<uint8_t>(Int(cts, "SimulationEntries"));
    for (const TiXmlElement* e = cts->FirstChildElement("SimulationEntry"); e != nullptr;
         e = e->NextSiblingElement("SimulationEntry")) {
        SimulationEntry entry;
        std::string display = Text(e, "Display");
        for (size_t i = 0; i < entry.display.size() && i < display.size(); ++i) {
            entry.display[i] = static_cast<uint8_t>(display[i]);
        }
        entry.simulation_coeffient = Decimal(e, "SimulationCoeffient");
        entry.max_temp = static_cast<int16_t>(Int(e, "MaxTemp"));
        entry.min_temp = static_cast<int16_t>(Int(e, "MinTemp"));
        entry.simulation_offset = static_cast<int16_t>(Int(e, "SimulationOffset"));
        out.entries.push_back(entry);
    }
}

void ReadFileTransfer(const TiXmlElement* transfer, FileTransfer& out) {
    if (transfer == nullptr) {
        return;
    }
    // Exact texts only: "01" or "true" leave the section unconfigured.
    std::string processing = Text(transfer, "FileProcessing");
    if (processing == "0") {
        out.file_processing = kFileProcessingMail;
    } else if (processing == "1") {
        out.file_processing = kFileProcessingDeliver;
    }
    out.recipient = Text(transfer, "Recipient");
    out.subject = Text(transfer, "Subject");
    out.destination = Text(transfer, "Destination");
}

std::unique_ptr<Profile> ReadProfile(const TiXmlElement* e) {
    auto profile = std::make_unique<Profile>();
    Profile& p = *profile;
    p.name = Text(e, "Name");
    p.programmed_by = Text(e, "ProgrammedBy");
    p.remark = Text(e, "Remark");
    p.id = Text(e, "ID");
    p.show_id_in_display = Flag(e, "ShowIDInDisplay");
    p.start_mode = static_cast<uint32_t>(Int(e, "StartMode"));
    p.start = Int(e, "Start");
    p.stop = Int(e, "Stop");
    p.max_meas_time_enabled = Flag(e, "MaxMeasTimeEnabled");
    p.max_meas_time = (static_cast<uint32_t>(Int(e, "MaxMeasTimeType") & 0xFFFF) << 14) |
                      static_cast<uint32_t>(Int(e, "MaxMeasTime") & 0xFFFF);
    p.logger_password = Text(e, "LoggerPassword");
    p.interval = static_cast<uint32_t>(Int(e, "Interval"));
    p.logger_type = Int(e, "LoggerType");
    p.start_delay = Int(e, "StartDelay");
    p.alarm_delay = static_cast<uint32_t>(Int(e, "AlarmDelay"));
    if (Flag(e, "AlarmActive")) {
        p.alarm_delay |= kAlarmActiveBit;
    }
    p.alarm_led = Flag(e, "AlarmLed");
    p.enable_alarm_pause = Flag(e, "EnableAlarmPause");
    p.enable_display = Flag(e, "EnableDisplay");
    p.external_sensor = Flag(e, "ExternalSensor");
    p.internal_sensor = Flag(e, "InternalSensor");
    p.sensor_type = static_cast<uint8_t>(Int(e, "SensorType"));
    p.start_once = Flag(e, "StartOnce");
    p.report_title = Text(e, "ReportTitle");
    p.user_text[0] = Text(e, "UserText");
    p.alarm_zone_channel = static_cast<uint8_t>(Int(e, "AlarmZoneChannel"));
    p.activation_energy = Decimal(e, "ActivationEnergy");
    p.date_format = Int(e, "DateFormat");
    p.time_format = Int(e, "TimeFormat");
    p.time_zone = Int(e, "TimeZone");
    p.decimal_separator = Int(e, "DecimalSeparator");
    p.file_name_template = Text(e, "FileNameTemplate");
    p.stop_type = Int(e, "StopType");
    p.language = Int(e, "Language");
    p.layout = Text(e, "Layout");
    p.temp_unit = Int(e, "TempUnit");
    ReadLimits(e->FirstChildElement("Limits"), p);
    if (p.logger_type == kLoggerTypeKlv21) {
        for (int i = 1; i <= 5; ++i) {
            p.user_text[i] = Text(e, Numbered("UserText%d", i).c_str());
        }
        ReadAlarmZones(e->FirstChildElement("AlarmZones"), p);
        ReadCts(e->FirstChildElement("Cts"), p.cts);
    }
    if (p.logger_type == kLoggerTypeKlv23) {
        ReadFileTransfer(e->FirstChildElement("FileTransfer"), p.file_transfer);
    }
    return profile;
}

// A second count as local calendar time, compared field by field from the
// year down (std::tm fields in that order). Negative counts have no calendar
// time: any comparison with one is false.
bool LocalTime(int64_t seconds, std::tm& out) {
    if (seconds < 0) {
        return false;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

bool CalendarEarlier(const std::tm& a, const std::tm& b) {
    const int left[] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
    const int right[] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    for (int i = 0; i < 6; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i];
        }
    }
    return false;
}

// Moves value forward by whole days while its local calendar time is earlier
// than that of reference. Days that are certainly still earlier (the local
// offset never changes by more than a day at once) are skipped in one step.
void MoveForwardByDays(int32_t& value, int64_t reference) {
    constexpr int64_t kDay = 86400;
    std::tm target{};
    std::tm current{};
    if (!LocalTime(reference, target) || !LocalTime(value, current)) {
        return;
    }
    int64_t v = value;
    int64_t skip = (reference - v) / kDay - 3;
    if (skip > 0) {
        v += skip * kDay;
    }
    while (v <= INT32_MAX - kDay && LocalTime(v, current) && CalendarEarlier(current, target)) {
        v += kDay;
    }
    value = static_cast<int32_t>(v);
}

void AdjustStartStop(Profile& p, std::time_t now) {
    if (p.start_mode == 1 || p.start_mode == 3) {
        MoveForwardByDays(p.start, static_cast<int64_t>(now));
    }
    if (p.start_mode == 3) {
        MoveForwardByDays(p.stop, p.start);
    }
}

std::string ReadRaw(const std::string& file_name) {
    std::ifstream in(file_name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ElementFingerprint(std::string_view raw, const TiXmlElement& e) {
    std::optional<size_t> start = OffsetOfRowColumn(raw, e.Row(), e.Column());
    if (!start) {
        return {};
    }
    std::optional<ByteSpan> span = ElementSpan(raw, *start, e.ValueStr());
    return span ? Sha256Hex(raw.substr(span->offset, span->length)) : std::string();
}

}  // namespace

ProfileList LoadProfiles(const std::string& file_name) {
    return LoadProfiles(file_name, std::time(nullptr));
}

ProfileList LoadProfiles(const std::string& file_name, std::time_t now) {
    ProfileList profiles;
    TiXmlDocument document;
    // Every byte but a line break counts one column, so that an element's
    // position leads back to its bytes in the file.
    document.SetTabSize(1);
    // Legacy mode: bytes are taken as they stand, not decoded as UTF-8.
    if (!document.LoadFile(file_name.c_str(), TIXML_ENCODING_LEGACY)) {
        return profiles;
    }
    const TiXmlElement* root = document.FirstChildElement(kRootName);
    if (root == nullptr) {
        return profiles;
    }
    // The first child of the root is a header that is not read; the second
    // one holds the profiles, whatever its name.
    const TiXmlElement* header = root->FirstChildElement();
    const TiXmlElement* list = header ? header->NextSiblingElement() : nullptr;
    if (list == nullptr) {
        return profiles;
    }
    std::string raw = ReadRaw(file_name);
    for (const TiXmlElement* e = list->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        std::unique_ptr<Profile> profile = ReadProfile(e);
        profile->element_sha256 = ElementFingerprint(raw, *e);
        AdjustStartStop(*profile, now);
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

Profile* FindProfileByName(const ProfileList& profiles, const std::string& name) {
    for (const auto& profile : profiles) {
        if (profile->name == name) {
            return profile.get();
        }
    }
    return nullptr;
}

}  // namespace morvane
