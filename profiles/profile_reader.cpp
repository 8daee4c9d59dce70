#include "profiles/profile_reader.h"

#include <tinyxml.h>

#include <climits>
#include <cstdio>

#include "profiles/c_number.h"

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
        std::string minKey = Numbered("Min%d", n);
        if (limits->FirstChildElement(minKey.c_str()) == nullptr) {
            break;  // the list ends at the first gap
        }
        ChannelLimit limit;
        limit.Min = Decimal(limits, minKey.c_str());
        limit.Max = Decimal(limits, Numbered("Max%d", n).c_str());
        limit.ChannelName = Text(limits, Numbered("ChannelName%d", n).c_str());
        profile.Limits.push_back(std::move(limit));
    }
    profile.ScaleMin = Decimal(limits, "ScaleMin");
    profile.ScaleMax = Decimal(limits, "ScaleMax");
    profile.ScaleMinHum = Decimal(limits, "ScaleMinHum");
    profile.ScaleMaxHum = Decimal(limits, "ScaleMaxHum");
}

void ReadAlarmZones(const TiXmlElement* zones, Profile& profile) {
    if (zones == nullptr) {
        return;
    }
    for (const TiXmlElement* e = zones->FirstChildElement("AlarmZone"); e != nullptr;
         e = e->NextSiblingElement("AlarmZone")) {
        AlarmZone zone;
        zone.Zone = Int(e, "Zone");
        zone.MaxExceedings = Int(e, "MaxExceedings");
        zone.Delay = Int(e, "Delay");
        zone.Leds = Int(e, "Leds");
        zone.Max = Int(e, "Max");
        zone.Min = Int(e, "Min");
        zone.Event = Int(e, "Event");
        profile.AlarmZones.push_back(zone);
    }
}

void ReadCts(const TiXmlElement* cts, Cts& out) {
    if (cts == nullptr) {
        return;
    }
    out.Active = Flag(cts, "Active");
    out.ChannelCount = static_cast<uint8_t>(Int(cts, "ChannelCount"));
    out.Interval = static_cast<uint16_t>(Int(cts, "Interval"));
    out.ProductId = static_cast<uint8_t>(Int(cts, "ProductId"));
    out.Version = static_cast<uint8_t>(Int(cts, "Version"));
    out.FileName = Text(cts, "FileName");
    out.ProductString = Text(cts, "ProductString");
    out.SimulationEntries = static_cast<uint8_t>(Int(cts, "SimulationEntries"));
    for (const TiXmlElement* e = cts->FirstChildElement("SimulationEntry"); e != nullptr;
         e = e->NextSiblingElement("SimulationEntry")) {
        SimulationEntry entry;
        std::string display = Text(e, "Display");
        for (size_t i = 0; i < entry.Display.size() && i < display.size(); ++i) {
            entry.Display[i] = static_cast<uint8_t>(display[i]);
        }
        entry.SimulationCoeffient = Decimal(e, "SimulationCoeffient");
        entry.MaxTemp = static_cast<int16_t>(Int(e, "MaxTemp"));
        entry.MinTemp = static_cast<int16_t>(Int(e, "MinTemp"));
        entry.SimulationOffset = static_cast<int16_t>(Int(e, "SimulationOffset"));
        out.Entries.push_back(entry);
    }
}

void ReadFileTransfer(const TiXmlElement* transfer, FileTransfer& out) {
    if (transfer == nullptr) {
        return;
    }
    // Exact texts only: "01" or "true" leave the section unconfigured.
    std::string processing = Text(transfer, "FileProcessing");
    if (processing == "0") {
        out.FileProcessing = kFileProcessingMail;
    } else if (processing == "1") {
        out.FileProcessing = kFileProcessingDeliver;
    }
    out.Recipient = Text(transfer, "Recipient");
    out.Subject = Text(transfer, "Subject");
    out.Destination = Text(transfer, "Destination");
}

std::unique_ptr<Profile> ReadProfile(const TiXmlElement* e) {
    auto profile = std::make_unique<Profile>();
    Profile& p = *profile;
    p.Name = Text(e, "Name");
    p.ProgrammedBy = Text(e, "ProgrammedBy");
    p.Remark = Text(e, "Remark");
    p.ID = Text(e, "ID");
    p.ShowIDInDisplay = Flag(e, "ShowIDInDisplay");
    p.StartMode = static_cast<uint32_t>(Int(e, "StartMode"));
    p.Start = Int(e, "Start");
    p.Stop = Int(e, "Stop");
    p.MaxMeasTimeEnabled = Flag(e, "MaxMeasTimeEnabled");
    p.MaxMeasTime = (static_cast<uint32_t>(Int(e, "MaxMeasTimeType") & 0xFFFF) << 14) |
                    static_cast<uint32_t>(Int(e, "MaxMeasTime") & 0xFFFF);
    p.LoggerPassword = Text(e, "LoggerPassword");
    p.Interval = static_cast<uint32_t>(Int(e, "Interval"));
    p.LoggerType = Int(e, "LoggerType");
    p.StartDelay = Int(e, "StartDelay");
    p.AlarmDelay = static_cast<uint32_t>(Int(e, "AlarmDelay"));
    if (Flag(e, "AlarmActive")) {
        p.AlarmDelay |= kAlarmActiveBit;
    }
    p.AlarmLed = Flag(e, "AlarmLed");
    p.EnableAlarmPause = Flag(e, "EnableAlarmPause");
    p.EnableDisplay = Flag(e, "EnableDisplay");
    p.ExternalSensor = Flag(e, "ExternalSensor");
    p.InternalSensor = Flag(e, "InternalSensor");
    p.SensorType = static_cast<uint8_t>(Int(e, "SensorType"));
    p.StartOnce = Flag(e, "StartOnce");
    p.ReportTitle = Text(e, "ReportTitle");
    p.UserText[0] = Text(e, "UserText");
    p.AlarmZoneChannel = static_cast<uint8_t>(Int(e, "AlarmZoneChannel"));
    p.ActivationEnergy = Decimal(e, "ActivationEnergy");
    p.DateFormat = Int(e, "DateFormat");
    p.TimeFormat = Int(e, "TimeFormat");
    p.TimeZone = Int(e, "TimeZone");
    p.DecimalSeparator = Int(e, "DecimalSeparator");
    p.FileNameTemplate = Text(e, "FileNameTemplate");
    p.StopType = Int(e, "StopType");
    p.Language = Int(e, "Language");
    p.Layout = Text(e, "Layout");
    p.TempUnit = Int(e, "TempUnit");
    ReadLimits(e->FirstChildElement("Limits"), p);
    if (p.LoggerType == kLoggerTypeKlv21) {
        for (int i = 1; i <= 5; ++i) {
            p.UserText[i] = Text(e, Numbered("UserText%d", i).c_str());
        }
        ReadAlarmZones(e->FirstChildElement("AlarmZones"), p);
        ReadCts(e->FirstChildElement("Cts"), p.Cts);
    }
    if (p.LoggerType == kLoggerTypeKlv23) {
        ReadFileTransfer(e->FirstChildElement("FileTransfer"), p.FileTransfer);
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
    if (p.StartMode == 1 || p.StartMode == 3) {
        MoveForwardByDays(p.Start, static_cast<int64_t>(now));
    }
    if (p.StartMode == 3) {
        MoveForwardByDays(p.Stop, p.Start);
    }
}

}  // namespace

ProfileList LoadProfiles(const std::string& fileName) {
    return LoadProfiles(fileName, std::time(nullptr));
}

ProfileList LoadProfiles(const std::string& fileName, std::time_t now) {
    ProfileList profiles;
    TiXmlDocument document;
    // Legacy mode: bytes are taken as they stand, not decoded as UTF-8.
    if (!document.LoadFile(fileName.c_str(), TIXML_ENCODING_LEGACY)) {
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
    for (const TiXmlElement* e = list->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        std::unique_ptr<Profile> profile = ReadProfile(e);
        AdjustStartStop(*profile, now);
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

Profile* FindProfileByName(const ProfileList& profiles, const std::string& name) {
    for (const auto& profile : profiles) {
        if (profile->Name == name) {
            return profile.get();
        }
    }
    return nullptr;
}

}  // namespace morvane
