#include "tests/support/programming_rig.h"

#include <cstdlib>

#include "programming/watch_bus.h"

namespace morvane::testing {

void CommandTrace::OnPacket(uint32_t, int, WireDirection dir, const Packet& packet) {
    if (dir != WireDirection::kHost || packet.kind != kCommandPacket) {
        return;
    }
    std::lock_guard lock(mutex_);
    commands_.push_back({packet.code, packet.body});
}

std::vector<SentCommand> CommandTrace::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<uint16_t> CommandTrace::Codes() const {
    std::vector<uint16_t> codes;
    // Commands takes the lock and returns a copy; holding mutex_ here as well would deadlock, as
    // it is not recursive.
    for (const SentCommand& c : Commands()) {
        codes.push_back(c.code);
    }
    return codes;
}

void CommandTrace::Clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

ProgrammingRig::ProgrammingRig(std::string working_directory, VerifyLevel verify) {
    if (working_directory.empty()) {
        working_directory = empty_folder_.Path();
    }
    dialogs_.default_answer = kDialogNo;
    dialogs_.prompt_answer = "";
    services_.dialogs = &dialogs_;
    services_.working_directory = working_directory;
    services_.clock = &clock_;
    services_.wall_clock = [] { return kTestNow; };
    services_.zone_rules = [](std::time_t) { return CetRules(); };
    services_.verify = verify;
    WatchBusSetup setup;
    setup.platform = &platform_;
    setup.clock = &clock_;
    setup.trace = &trace_;
    setup.services = services_;
    // The services are read when the bus programs, so later changes to them
    // go through this one shared copy.
    setup.services.dialogs = &dialogs_;
    setup.services.wall_clock = [this] { return services_.wall_clock(); };
    setup.services.zone_rules = [this](std::time_t t) { return services_.zone_rules(t); };
    setup.firmware_check = [this](uint32_t firmware, int32_t type, int, IOperatorDialogs&) {
        if (services_.check_firmware) {
            services_.check_firmware(firmware, type);
        }
    };
    bus_ = MakeWatchBus(std::move(setup));
}

ProgrammingRig::~ProgrammingRig() {
    // By member order alone, the models, paths and empty folder would be gone before the bus.
    bus_.reset();
}

size_t ProgrammingRig::Plug(LoggerModelConfig config, SimLoggerConfig link) {
    auto model = std::make_shared<LoggerModel>(std::move(config));
    paths_.push_back(platform_.Plug(std::make_shared<SimulatedLogger>(model, link)));
    models_.push_back(model);
    // Models and paths are added in step and never removed, so an index stays valid after Unplug
    // and State can still read that model.
    return models_.size() - 1;
}

void ProgrammingRig::Unplug(size_t index) {
    platform_.Unplug(paths_.at(index));
}

LoggerModelState ProgrammingRig::State(size_t index) const {
    return models_.at(index)->State();
}

int32_t ProgrammingRig::ProgramFirst(const Profile& profile) {
    size_t count = 0;
    if (ResultCode rc = bus_->Enumerate(count); rc != kOk || count == 0) {
        return static_cast<int32_t>(rc != kOk ? rc : kErrNoSuchDevice);
    }
    ResultCode rc = kOk;
    session_ = bus_->OpenSession(0, rc);
    if (session_ == nullptr) {
        return static_cast<int32_t>(rc);
    }
    trace_.Clear();
    last_outcome_ = session_->Program(profile, SessionServices{});
    return last_outcome_.result;
}

ProgrammingAttempt ProgrammingRig::LastAttempt() const {
    ProgrammingAttempt attempt;
    TakeOutcome(last_outcome_, attempt);
    return attempt;
}

std::vector<uint8_t> ProgrammingRig::LastPayload(uint16_t code) const {
    std::vector<uint8_t> payload;
    for (const SentCommand& c : trace_.Commands()) {
        if (c.code == code) {
            // The last match wins. A command sent without a payload also gives an empty result;
            // Count tells it from one never sent.
            payload = c.payload;
        }
    }
    return payload;
}

size_t ProgrammingRig::Count(uint16_t code) const {
    size_t n = 0;
    for (uint16_t c : trace_.Codes()) {
        n += c == code;
    }
    return n;
}

Profile MakeProfile(int32_t logger_type) {
    Profile p;
    p.name = Cp1252Text("Test");
    p.programmed_by = Cp1252Text("Tester");
    p.logger_type = logger_type;
    p.interval = (kDurationUnitMinutes << 14) | 5;
    p.start_mode = 2;
    p.limits.push_back({2.0f, 8.0f, "Fridge"});
    p.temp_unit = 1;
    p.time_zone = 60;
    p.alarm_zone_channel = 0xFF;
    p.start = kTestNow + 3600;
    p.stop = kTestNow + 86400;
    // The mean kinetic temperature needs an activation energy above 0.
    p.activation_energy = 83.144f;
    return p;
}

TimeZoneRules CetRules() {
    TimeZoneRules rules;
    // Month 3, weekday 0 (Sunday), week 5 for the last one in the month; October likewise below.
    rules.daylight_date = {3, 0, 5};
    rules.standard_date = {10, 0, 5};
    rules.daylight_bias = -60;
    rules.state = ZoneTimeState::kStandard;
    rules.daylight_flag = true;
    return rules;
}

std::string ExamplesFolder() {
    const char* source = std::getenv("MORVANE_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/examples";
}

}  // namespace morvane::testing
