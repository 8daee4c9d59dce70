#include "app/commands/inspect_command.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "app/common/single_instance.h"
#include "app/common/visible_text.h"
#include "app/station/simulated_programming.h"
#include "base/byte_io.h"
#include "base/json_text.h"
#include "base/protocol_constants.h"
#include "base/windows1252.h"
#include "commands/gimp_commands.h"
#include "link/hid_layer.h"
#include "link/hidraw_platform.h"
#include "profiles/profile.h"
#include "programming/logger_inspection.h"
#include "programming/resource_choice.h"
#include "records/record_columns.h"
#include "records/record_texts.h"
#include "sim/simulation_plan.h"

namespace morvane {

namespace {

constexpr uint16_t kChannelKindHumidityCode = 3;
constexpr size_t kLanguageHeaderSize = 16;
constexpr size_t kLayoutNameOffset = 10;
constexpr size_t kLayoutNameSize = 20;

// A logger's text (Windows-1252) for one output: shown on a terminal or quoted in JSON.
struct TextOut {
    bool json = false;
    std::string operator()(const std::string& cp1252) const {
        return json ? JsonQuote(Windows1252ToUtf8(cp1252)) : "\"" + VisibleText(cp1252) + "\"";
    }
};

std::string Tenths(int64_t tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%lld", tenths < 0 ? "-" : "",
                  static_cast<long long>((tenths < 0 ? -tenths : tenths) / 10),
                  static_cast<long long>((tenths < 0 ? -tenths : tenths) % 10));
    return text;
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// One "key: value" pair of the output: `key` and text on the terminal, a JSON member otherwise.
class Fields {
public:
    explicit Fields(bool json) : json_(json) {}
    void Add(const std::string& key, const std::string& value) {
        if (json_) {
            out_ << (first_ ? "" : ",") << JsonQuote(key) << ":" << value;
        } else {
            out_ << "  " << key << ": " << value << "\n";
        }
        first_ = false;
    }
    std::string Text() const { return json_ ? "{" + out_.str() + "}" : out_.str(); }

private:
    bool json_;
    bool first_ = true;
    std::ostringstream out_;
};

std::string Join(const std::vector<std::string>& parts, bool json) {
    std::string text = json ? "[" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : ", ") + parts[i];
    }
    return json ? text + "]" : (parts.empty() ? "none" : text);
}

std::string ChannelText(const LoggerInspection& logger, uint16_t c, const TextOut& text) {
    const Readback& read = logger.read;
    std::vector<std::string> parts;
    bool json = text.json;
    auto field = [&](const std::string& key, const std::string& value) {
        parts.push_back(json ? JsonQuote(key) + ":" + value : key + " " + value);
    };
    field("channel", std::to_string(c));
    if (auto it = read.records.find(c); it != read.records.end()) {
        const ChannelRecord& record = it->second;
        field(
            "kind",
            json ? JsonQuote(record.Kind() == kChannelKindHumidityCode ? "humidity" : "temperature")
                 : (record.Kind() == kChannelKindHumidityCode ? "humidity" : "temperature"));
        uint16_t probe = record.ProbeWord();
        std::string probe_text = (probe & ChannelRecord::kExternalProbe) != 0
                                     ? "external " + std::to_string(probe & 0xFF)
                                     : std::string("internal");
        field("probe", json ? JsonQuote(probe_text) : probe_text);
        std::string unit = record.TempUnit() == kTempUnitFahrenheit ? "F" : "C";
        field("unit", json ? JsonQuote(unit) : unit);
    }
    if (auto it = read.limits.find(static_cast<uint8_t>(c)); it != read.limits.end()) {
        field("limits", json ? "[" + Tenths(it->second[0]) + "," + Tenths(it->second[1]) + "]"
                             : Tenths(it->second[0]) + " .. " + Tenths(it->second[1]));
    }
    if (auto it = read.names.find(static_cast<uint8_t>(c)); it != read.names.end()) {
        field("name", it->second ? text(*it->second) : (json ? "null" : "none"));
    }
    return json ? "{" + Join(parts, false) + "}" : Join(parts, false);
}

std::string ZonesText(const AlarmZoneBlock& block, bool json) {
    std::vector<std::string> zones;
    for (const AlarmZoneEntry& z : block.zones) {
        char text[200];
        if (json) {
            std::snprintf(text, sizeof text,
                          "{\"zone\":%u,\"leds\":%u,\"min\":%d,\"max\":%d,\"delay\":%u,"
                          "\"event\":%u,\"allowed_exceedings\":%u}",
                          z.zone, z.leds, z.minimum, z.maximum, z.delay, z.event,
                          z.allowed_exceedings);
        } else {
            std::snprintf(text, sizeof text,
                          "zone %u %s .. %s (LEDs %u, delay %u, event %u, %u exceedings)", z.zone,
                          Tenths(z.minimum).c_str(), Tenths(z.maximum).c_str(), z.leds, z.delay,
                          z.event, z.allowed_exceedings);
        }
        zones.push_back(text);
    }
    if (json) {
        return "{\"channel\":" + std::to_string(block.channel) + ",\"zones\":" + Join(zones, true) +
               "}";
    }
    return "channel " + std::to_string(block.channel) + ": " + Join(zones, false);
}

std::string ActionsText(const std::vector<ActionEntry>& actions, bool json) {
    std::vector<std::string> entries;
    for (const ActionEntry& a : actions) {
        char text[96];
        std::snprintf(
            text, sizeof text,
            json ? "{\"trigger\":%u,\"action\":%u,\"once\":%s}" : "trigger %u action %u%s",
            a.trigger & 0x3F, a.action,
            json ? (a.once ? "true" : "false") : (a.once ? " once" : ""));
        entries.push_back(text);
    }
    return Join(entries, json);
}

// Item 4: title length, user-text length, title, user text.
std::string ReportTextsText(const std::vector<uint8_t>& item, const TextOut& text) {
    ByteReader in(item);
    uint8_t t = in.U8();
    uint16_t u = in.U16();
    if (item.size() != 3u + t + u) {
        return text.json ? "null" : "unreadable";
    }
    std::string title(item.begin() + 3, item.begin() + 3 + t);
    std::string user(item.begin() + 3 + t, item.end());
    return text.json ? "{\"title\":" + text(title) + ",\"user_text\":" + text(user) + "}"
                     : "title " + text(title) + ", user text " + text(user);
}

// Item 5: formats, scales, ID, show ID, file name.
std::string ReportSettingsText(const std::vector<uint8_t>& item, const TextOut& text) {
    ByteReader in(item);
    uint8_t date = in.U8();
    uint8_t time = in.U8();
    char separator = static_cast<char>(in.U8());
    uint8_t n = in.U8();
    if (item.size() < 10u + 4u * n) {
        return text.json ? "null" : "unreadable";
    }
    std::vector<std::string> scales;
    for (uint8_t i = 0; i < n; ++i) {
        int16_t low = in.I16();
        int16_t high = in.I16();
        scales.push_back(text.json ? "[" + Tenths(low) + "," + Tenths(high) + "]"
                                   : Tenths(low) + " .. " + Tenths(high));
    }
    std::string id = in.Text(4);
    bool show_id = in.U8() != 0;
    uint8_t m = in.U8();
    size_t at = 10u + 4u * n;
    std::string file_name(item.begin() + static_cast<long>(std::min(at, item.size())),
                          item.begin() + static_cast<long>(std::min(at + m, item.size())));
    Fields f(text.json);
    f.Add("date_format", std::to_string(date));
    f.Add("time_format", std::to_string(time));
    f.Add("decimal_separator", text(std::string(1, separator)));
    f.Add("scales", Join(scales, text.json));
    f.Add("id", text(id));
    f.Add("show_id", show_id ? (text.json ? "true" : "yes") : (text.json ? "false" : "no"));
    f.Add("file_name", text(file_name));
    if (text.json) {
        return f.Text();
    }
    std::string lines = f.Text();
    std::string joined;
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        joined += (joined.empty() ? "" : ", ") + lines.substr(start + 2, end - start - 2);
        start = end + 1;
    }
    return joined;
}

// Items 16, 15 and 18: the stored language package's and layout's headers and
// the formats the logger accepts.
void AddResourceInfo(const Readback& read, Fields& f, const TextOut& text) {
    bool json = text.json;
    if (auto it = read.items.find(kItemStoredLanguage);
        it != read.items.end() && it->second.size() >= kLanguageHeaderSize) {
        ByteReader in(it->second);
        in.Skip(6);
        uint16_t format = in.U16();
        uint16_t version = in.U16();
        uint16_t language = in.U16();
        f.Add("language",
              json ? "{\"format\":" + std::to_string(format) + ",\"version\":" +
                         std::to_string(version) + ",\"language\":" + std::to_string(language) + "}"
                   : "language " + std::to_string(language) + ", format " + std::to_string(format) +
                         ", version " + std::to_string(version));
    }
    if (auto it = read.items.find(kItemStoredLayout); it != read.items.end()) {
        uint16_t format = FormatFromStoredHeader(it->second);
        std::string name;
        if (it->second.size() > kLayoutNameOffset) {
            size_t end = std::min(it->second.size(), kLayoutNameOffset + kLayoutNameSize);
            std::string raw(it->second.begin() + kLayoutNameOffset, it->second.begin() + end);
            name = raw.substr(0, raw.find('\0'));  // the name ends at its first NUL
        }
        f.Add("layout",
              json ? "{\"format\":" + std::to_string(format) + ",\"name\":" + text(name) + "}"
                   : "format " + std::to_string(format) + (name.empty() ? "" : ", " + text(name)));
    }
    if (auto it = read.items.find(kItemFormatList); it != read.items.end()) {
        LoggerFormats formats;
        ApplyFormatList(it->second, formats);
        f.Add("accepted_formats",
              json ? "{\"language\":" + std::to_string(formats.language_format) +
                         ",\"layout\":" + std::to_string(formats.layout_format) + "}"
                   : "language " + std::to_string(formats.language_format) + ", layout " +
                         std::to_string(formats.layout_format));
    }
}

std::string SettingsText(const LoggerInspection& logger, bool json) {
    TextOut text{json};
    const Readback& read = logger.read;
    Fields f(json);
    auto null_or = [&](bool present, const std::string& value) {
        return present ? value : (json ? "null" : "not readable");
    };
    if (read.channel_count) {
        f.Add("channel_count", std::to_string((*read.channel_count)[0]));
    }
    std::vector<std::string> channels;
    for (uint16_t c = 1; c <= logger.channels; ++c) {
        channels.push_back(ChannelText(logger, c, text));
    }
    if (json) {
        f.Add("channels", Join(channels, true));
    } else {
        for (size_t i = 0; i < channels.size(); ++i) {
            f.Add("channel " + std::to_string(i + 1), channels[i]);
        }
    }
    f.Add("alarm_zones",
          null_or(read.alarm_zones.has_value(),
                  read.alarm_zones ? ZonesText(*read.alarm_zones, json) : std::string()));
    f.Add("action_table",
          null_or(read.actions.has_value(), read.actions ? ActionsText(*read.actions, json) : ""));
    auto item = [&](uint8_t id) -> const std::vector<uint8_t>* {
        auto it = read.items.find(id);
        return it == read.items.end() ? nullptr : &it->second;
    };
    const std::vector<uint8_t>* texts = item(kItemReportTexts);
    f.Add("report_texts", null_or(texts != nullptr, texts ? ReportTextsText(*texts, text) : ""));
    const std::vector<uint8_t>* settings = item(kItemReportSettings);
    f.Add("report_settings",
          null_or(settings != nullptr, settings ? ReportSettingsText(*settings, text) : ""));
    AddResourceInfo(read, f, text);
    std::vector<std::string> lines;
    for (const auto& [line, value] : read.text_lines) {
        lines.push_back(text(value));
    }
    f.Add("text_lines", Join(lines, json));
    if (logger.single_use) {
        f.Add("single_use",
              (*logger.single_use)[0] != 0 ? (json ? "true" : "yes") : (json ? "false" : "no"));
        f.Add("programmed_once",
              (*logger.single_use)[1] != 0 ? (json ? "true" : "yes") : (json ? "false" : "no"));
    }
    if (logger.expiry) {
        f.Add("expiry",
              *logger.expiry == 0 ? (json ? "null" : "none") : std::to_string(*logger.expiry));
    }
    // Whether a password is set; its digest is never shown.
    std::string password = !read.password ? "unknown" : read.password->empty() ? "not set" : "set";
    f.Add("password", json ? JsonQuote(password) : password);
    std::vector<std::string> not_verifiable;
    for (const char* name : kNotVerifiable) {
        not_verifiable.push_back(json ? JsonQuote(name) : name);
    }
    f.Add("not_readable", Join(not_verifiable, json));
    return f.Text();
}

// The first digits of a profile's fingerprint, as the record's listings show it.
std::string Fingerprint(const Profile& profile) {
    return profile.element_sha256.substr(0, kShownFingerprintDigits);
}

// "Logger #1002 at USB position 2", or "The logger at USB position 2" before
// its serial number is known.
std::string LoggerName(const LoggerInspection& logger, int position) {
    return (logger.identified ? "Logger #" + std::to_string(logger.serial) + " at"
                              : std::string("The logger at")) +
           " USB position " + std::to_string(position);
}

// One logger that could not be read, with what is known of it.
void PrintUnreadable(const LoggerInspection& logger, int position, const std::string& why,
                     std::optional<uint16_t> command, bool json, std::ostream& out,
                     std::ostream& err) {
    const std::string command_text = command ? Hex4(*command) : std::string();
    err << "morvane: " << LoggerName(logger, position) << " could not be read"
        << (command ? " (command " + command_text + ")" : std::string()) << ": " << why << "\n";
    if (json) {
        out << "{\"slot\":" << position
            << ",\"serial\":" << (logger.identified ? std::to_string(logger.serial) : "null")
            << ",\"profile\":null,\"error\":" << JsonQuote(why)
            << ",\"command\":" << (command ? JsonQuote(command_text) : "null") << "}\n";
    }
}

// Prints one logger; true when it holds a profile exactly.
bool PrintLogger(const LoggerInspection& logger, int position, const ProfileMatch& match, bool json,
                 std::ostream& out) {
    TextOut text{json};
    std::vector<std::string> differences;
    for (const std::string& d : match.differences) {
        differences.push_back(json ? JsonQuote(d) : d);
    }
    if (json) {
        out << "{\"slot\":" << position << ",\"serial\":" << logger.serial
            << ",\"model\":" << JsonQuote(ModelText(logger.device_type))
            << ",\"firmware\":" << JsonQuote(FirmwareText(logger.firmware_number))
            << ",\"profile\":" << (match.exact ? text(match.profile->name.bytes) : "null")
            << ",\"profile_fingerprint\":"
            << (match.exact ? JsonQuote(Fingerprint(*match.profile)) : "null") << ",\"closest\":"
            << (match.profile != nullptr && !match.exact ? text(match.profile->name.bytes) : "null")
            << ",\"differences\":" << Join(differences, true)
            << ",\"settings\":" << SettingsText(logger, true) << "}\n";
        return match.exact;
    }
    out << LoggerName(logger, position) << ": " << ModelText(logger.device_type) << ", firmware "
        << FirmwareText(logger.firmware_number) << "\n";
    if (match.exact) {
        out << "  profile: " << text(match.profile->name.bytes);
        if (!match.profile->element_sha256.empty()) {
            out << " (fingerprint " << Fingerprint(*match.profile) << ")";
        }
        out << "\n";
    } else if (match.profile != nullptr) {
        out << "  profile: none; closest " << text(match.profile->name.bytes) << ", differs in "
            << Join(differences, false) << "\n";
    } else {
        out << "  profile: none of this model in config.xml\n";
    }
    out << SettingsText(logger, false);
    return match.exact;
}

int InspectAll(IHidPlatform& platform, const ProfileList& profiles, bool json, std::ostream& out,
               std::ostream& err) {
    IClock& clock = SystemClock::Instance();
    CHidLayer link(platform, clock);
    link.SetVendorFilter(kLoggerVendorId);
    CGimpCommands commands(clock);
    commands.Gimp().AttachLink(&link);
    commands.Gimp().SetStation(kDefaultStation);
    std::vector<DeviceRecord> records;
    if (ResultCode rc = link.EnumerateDevices(records); rc != kOk) {
        err << "morvane: listing the loggers failed: " << DescribeResultCode(rc) << "\n";
        return 1;
    }
    if (records.empty()) {
        err << "morvane: no logger is connected\n";
        return 1;
    }
    bool all_exact = true;
    for (size_t i = 0; i < records.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        LoggerInspection logger;
        std::optional<uint16_t> command;
        ResultCode rc = commands.OpenDevice(records[i]);
        if (rc == kOk) {
            rc = InspectLogger(commands, logger, command);
        }
        commands.CloseDevice();
        if (rc != kOk) {
            PrintUnreadable(logger, position, DescribeResultCode(rc), command, json, out, err);
            all_exact = false;
            continue;
        }
        all_exact = PrintLogger(logger, position, MatchProfile(logger, profiles, "."), json, out) &&
                    all_exact;
    }
    commands.Gimp().AttachLink(nullptr);
    return all_exact ? 0 : 1;
}

}  // namespace

int RunInspect(const Options& options, std::ostream& out, std::ostream& err) {
    std::string reason;
    ProfileList profiles = LoadProfiles("config.xml", reason);
    if (profiles.empty()) {
        err << "morvane: config.xml: " << (reason.empty() ? "no profile" : VisibleText(reason))
            << "\n";
        return 2;
    }
    // --profile names the profile simulated loggers take their model from; a
    // name config.xml does not hold is a mistake, not the first profile.
    const Profile* selected = profiles.front().get();
    if (!options.profile.empty()) {
        selected = FindProfileByName(profiles, Utf8ToWindows1252(options.profile));
        if (selected == nullptr) {
            err << "morvane: --profile: config.xml has no profile named \""
                << VisibleText(Utf8ToWindows1252(options.profile)) << "\"\n";
            return 2;
        }
    }
    if (!options.simulate) {
        // The loggers are not read while another morvane programs them.
        SingleInstance instance;
        if (instance.Acquire() == SingleInstance::Role::kSecondary) {
            err << "morvane: another instance is running; the loggers are not inspected\n";
            return 1;
        }
        HidrawPlatform hidraw;
        return InspectAll(hidraw, profiles, options.json, out, err);
    }
    SimulationPlan plan;
    std::string error;
    if (!ParseSimulationPlan(*options.simulate, plan, error)) {
        err << "morvane: --simulate: " << error << "\n";
        return 2;
    }
    // Simulated loggers without a model of their own take the selected profile's.
    SimulationRig rig(
        plan, SystemClock::Instance(), MakeSimulatedProgrammer(SystemClock::Instance(), "."),
        // The command's own list, alive for the whole run.
        [&profiles] {
            return std::shared_ptr<const ProfileList>(&profiles, [](const ProfileList*) {});
        });
    rig.Tick(selected);
    return InspectAll(rig.Platform(), profiles, options.json, out, err);
}

}  // namespace morvane
