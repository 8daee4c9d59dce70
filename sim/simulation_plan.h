#pragma once
// --simulate SPEC: simulated loggers in place of USB, for demos and for trying
// profiles without hardware. SPEC is a number N (N loggers of the selected
// profile's model, serial numbers 1001 upward, current firmware, no password)
// or the name of a JSON file holding an array of loggers, enumerated in the
// array's order. The keys of one logger (each may be left out):
//   model              10, 11, 12 or 268, or "KLV20", "KLV21", "KLV23"
//                      (default: the selected profile's model)
//   serial             serial number (default 1001 + position in the array)
//   firmware           version x 10 + build, e.g. 1364 for 1.36.4 (default 1364)
//   password           plain ASCII text; the logger stores its MD5 digest (default none)
//   single_use         true: the logger is single-use (default false)
//   programmed_once    true: a single-use logger already programmed (default false)
//   expiry             expiry time, seconds since 1970 (default 0: none)
//   item_mask          the 16-bit item mask the logger reports (default 32768: item 18)
//   language_format, layout_format   the formats the logger accepts (default 100)
//   report_size        HID report length with its ID byte (default 65)
//   report_latency_ms  wire time per report, both directions (default 0); with
//                      one, the host's input queue holds 64 reports, as hidraw's
//   plug_in_after_ms   plugged in this long after the first profile is selected
//   unplug_after_ms    unplugged this long after the first profile is selected
// Faults:
//   no_answer             true: commands get no answer
//   busy_acks             each command is answered busy this often first
//   error_command         this command code (number or "0x1040") is answered ...
//   error_status          ... with this status (default 160, 0xA0, which the host
//                         counts as done for a write: a refusal is e.g. 129)
//   answer_length_delta   data answers this many bytes longer (negative: shorter)
//   unplug_after_reports  unplugged once this many reports crossed
//   short_answer_command  this command's data answer is cut ...
//   short_answer_by       ... by this many bytes (default 2)
//   forget_command        this command code is acknowledged and nothing of it is kept
//   corrupt_item          this item is kept with one byte changed
// State:
//   programmed_with       "PROFILE NAME": the logger starts as if that profile of
//                         config.xml had been programmed into it (the plan's
//                         runner does the programming, see SimulationRig)
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/hid_platform.h"
#include "profiles/profile_reader.h"

namespace morvane {

struct Profile;
class LoggerModel;
class SimulatedHidPlatform;
class SimulatedLogger;

inline constexpr uint32_t kSimulatedFirstSerial = 1001;
inline constexpr uint32_t kSimulatedFirmware = 1364;
inline constexpr uint32_t kMaxSimulatedLoggers = 64;

struct SimulatedLoggerSpec {
    std::optional<uint16_t> model;
    std::optional<uint32_t> serial;
    uint32_t firmware = kSimulatedFirmware;
    std::string password;
    bool single_use = false;
    bool programmed_once = false;
    int32_t expiry = 0;
    uint16_t item_mask = 0x8000;
    uint16_t language_format = 100;
    uint16_t layout_format = 100;
    uint32_t report_size = 65;
    double report_latency_ms = 0.0;
    std::optional<uint32_t> plug_in_after_ms;
    std::optional<uint32_t> unplug_after_ms;
    // Faults.
    bool no_answer = false;
    uint32_t busy_acks = 0;
    std::optional<uint16_t> error_command;
    uint8_t error_status = 0xA0;
    int32_t answer_length_delta = 0;
    std::optional<uint32_t> unplug_after_reports;
    std::optional<uint16_t> short_answer_command;
    uint32_t short_answer_by = 2;
    std::optional<uint16_t> forget_command;
    std::optional<uint8_t> corrupt_item;
    // State: the profile the logger holds when it is plugged in.
    std::optional<std::string> programmed_with;
};

struct SimulationPlan {
    std::vector<SimulatedLoggerSpec> loggers;
};

// Reads SPEC (a number, or a JSON file as above). False with a message in
// `error` for a bad number, an unreadable file, bad JSON, an unknown key or a
// value out of range.
bool ParseSimulationPlan(const std::string& plan, SimulationPlan& out, std::string& error);
// The same for JSON text already read.
bool ParseSimulateJson(const std::string& json, SimulationPlan& out, std::string& error);

// The simulated loggers of a plan on a simulated HID platform. Nothing is
// plugged in until the first Tick with a profile: loggers without a model take
// its model, and their channels are its channels; plug-in and unplug times
// count from then.
class SimulationRig {
public:
    // Programs `logger` (not yet plugged in anywhere) with `profile`; false
    // with a message when it cannot. The real sequence lives above this
    // layer, so the runner of the plan hands it in.
    using Programmer = std::function<bool(const std::shared_ptr<SimulatedLogger>& logger,
                                          const Profile& profile, std::string& error)>;

    // The profile list as it stands, held while it is read.
    using ProfileSource = std::function<std::shared_ptr<const ProfileList>()>;

    // `profiles` (config.xml's, read at the first Tick) name the profiles of
    // `programmed_with`; such a logger takes its model and channels from its
    // profile unless the plan gives a model.
    SimulationRig(SimulationPlan plan, IClock& clock, Programmer programmer = {},
                  ProfileSource profiles = {});
    ~SimulationRig();

    IHidPlatform& Platform();
    // Plugs in and unplugs the loggers whose time has come.
    void Tick(const Profile* selected);
    // The command set of the i-th logger of the plan (nullptr before it was made).
    std::shared_ptr<LoggerModel> Model(size_t index) const;

private:
    struct Entry;
    IClock& clock_;
    SimulationPlan spec_;
    Programmer programmer_;
    ProfileSource profiles_;
    std::unique_ptr<SimulatedHidPlatform> platform_;
    std::vector<Entry> entries_;
    std::optional<uint32_t> start_ms_;
};

}  // namespace morvane
