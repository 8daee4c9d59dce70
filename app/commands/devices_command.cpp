#include "app/commands/devices_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/common/single_instance.h"
#include "base/clock.h"
#include "base/debug_output.h"
#include "base/protocol_constants.h"
#include "base/windows1252.h"
#include "commands/gimp_commands.h"
#include "link/hid_layer.h"
#include "link/hidraw_platform.h"
#include "profiles/profile_reader.h"
#include "records/record_texts.h"
#include "sim/simulation_plan.h"

namespace morvane {

namespace {

constexpr const char* kRuleName = "60-morvane-loggers.rules";
constexpr const char* kReloadCommand = "sudo udevadm control --reload && sudo udevadm trigger";
// Shorter than the watch loop's: a node that does not answer is not a logger to wait for.
constexpr uint32_t kAskTimeoutMs = 500;

// A link code as people read it, with the code for a support call; the
// constant's name only in the debug output.
std::string CodeSentence(ResultCode rc) {
    DebugOutput("morvane: %s\n", DescribeResultCode(rc).c_str());
    auto code = static_cast<int32_t>(rc);
    return ResultMeaning(code) + " (" + ResultCodeText(code) + ")";
}

int HidrawAccess(const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

// The model, serial number and firmware of the logger at table index `index`.
void AskLogger(CGimpCommands& commands, size_t index, std::ostream& out) {
    auto failed = [&](const char* what, ResultCode rc) {
        out << "  logger: does not answer (" << what << ": " << CodeSentence(rc) << ")\n";
        commands.CloseDevice();
    };
    if (ResultCode rc = commands.OpenDevice(DeviceRecord::ForIndex(static_cast<uint8_t>(index)));
        rc != kOk) {
        failed("open", rc);
        return;
    }
    uint16_t type = 0;
    if (ResultCode rc = commands.GetDeviceType(type); rc != kOk) {
        failed("device type", rc);
        return;
    }
    DeviceInfo info;
    if (ResultCode rc = commands.GetDeviceInfo(info); rc != kOk) {
        failed("device information", rc);
        return;
    }
    std::string text;
    uint32_t firmware_number = 0;
    out << "  logger: " << ModelText(type) << ", serial " << info.SerialNumber();
    if (commands.GetFirmwareVersion(text, firmware_number) == kOk) {
        out << ", firmware " << FirmwareText(firmware_number);
    }
    out << "\n";
    commands.CloseDevice();
}

}  // namespace

int ListLoggerNodes(IHidPlatform& platform, const NodeAccessCheck& may_open, bool ask_loggers,
                    std::ostream& out) {
    IClock& clock = SystemClock::Instance();
    CHidLayer link(platform, clock);
    link.SetVendorFilter(kLoggerVendorId);
    link.SetReceiveTimeout(kAskTimeoutMs);
    CGimpCommands commands(clock);
    commands.Gimp().AttachLink(&link);
    commands.Gimp().SetStation(kDefaultStation);

    std::vector<DeviceRecord> records;
    if (ResultCode rc = link.EnumerateDevices(records); rc != kOk) {
        out << "Listing the HID devices failed: " << CodeSentence(rc) << "\n";
        return 1;
    }
    const std::vector<HidDeviceEntry> table = link.DeviceTable();
    if (table.empty()) {
        out << "No HID device of the loggers' vendor (USB vendor 19ba) is present.\n";
        return 1;
    }
    int refused = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const HidDeviceEntry& entry = table[i];
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x:%04x", entry.caps.vendor_id, entry.caps.product_id);
        out << entry.device_path << "  (USB " << ids << ")\n";
        out << "  reports: input " << entry.caps.input_report_length << " bytes, output "
            << entry.caps.output_report_length << " bytes (report-ID byte included)\n";
        if (int error = may_open(entry.device_path); error != 0) {
            ++refused;
            out << "  access: this user may not open it (" << std::strerror(error) << ").\n"
                << "    Install the udev rule " << kRuleName << " (packaging/ in the source; the\n"
                << "    Debian package puts it in /lib/udev/rules.d/), e.g.:\n"
                << "      sudo install -m 644 packaging/" << kRuleName << " /etc/udev/rules.d/\n"
                << "    then reload the rules and plug the logger in again, or run:\n"
                << "      " << kReloadCommand << "\n";
            continue;
        }
        out << "  access: this user may open it\n";
        if (ask_loggers) {
            AskLogger(commands, i, out);
        }
    }
    commands.Gimp().AttachLink(nullptr);
    return refused == 0 ? 0 : 1;
}

int RunDevices(const Options& options, std::ostream& out, std::ostream& err) {
    if (!options.simulate) {
        SingleInstance instance;
        bool alone = instance.Acquire() != SingleInstance::Role::kSecondary;
        if (!alone) {
            out << "Another morvane is running: the loggers are listed but not asked.\n";
        }
        HidrawPlatform hidraw;
        return ListLoggerNodes(hidraw, HidrawAccess, alone, out);
    }
    SimulationPlan plan;
    std::string error;
    if (!ParseSimulationPlan(*options.simulate, plan, error)) {
        err << "morvane: --simulate: " << error << "\n";
        return 2;
    }
    // Simulated loggers without a model of their own take the profile's.
    ProfileList profiles = LoadProfiles("config.xml");
    Profile fallback;
    fallback.logger_type = kLoggerTypeKlv20;
    const Profile* profile = profiles.empty() ? &fallback : profiles.front().get();
    if (!options.profile.empty()) {
        if (const Profile* named =
                FindProfileByName(profiles, Utf8ToWindows1252(options.profile))) {
            profile = named;
        }
    }
    SimulationRig rig(plan, SystemClock::Instance());
    rig.Tick(profile);
    auto always = [](const std::string&) { return 0; };
    return ListLoggerNodes(rig.Platform(), always, true, out);
}

}  // namespace morvane
