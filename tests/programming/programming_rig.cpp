/*
 * Runs a watch bus against simulated loggers and lets a test read what reached them. The
 * constructor joins one simulated platform, clock, packet trace and set of services into the bus,
 * and the destructor takes the bus down before the parts it uses. Plugging in a logger returns an
 * index that later names it for unplugging or reading its state. Programming enumerates, opens
 * device 0 and then clears the trace, so the recorded commands belong to that programming alone.
 * The default time and zone rules are fixed, so results do not depend on the machine's clock.
 */
#include "tests/programming/programming_rig.h"

#include <cstdlib>
#include <filesystem>

#include "programming/watch_bus.h"

namespace morvane::testing {

void CommandTrace::OnPacket(uint32_t, int, WireDirection dir, const Packet& packet) {
    // Packets in the other direction and of other kinds are dropped, so the recorded codes are
    // only what the host sent.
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
    for (const SentCommand& c : Commands()) {
        codes.push_back(c.code);
    }
    return codes;
}

void CommandTrace::Clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

int ScriptedDialogs::Prompt(PromptRequest& request) {
    ++prompts;
    lastPrompt = request;
    if (cancel) {
        return kDialogCancel;
    }
    request.text = password;
    return kDialogOk;
}

ProgrammingRig::ProgrammingRig(std::string working_directory) {
    if (working_directory.empty()) {
        empty_folder_ = std::filesystem::temp_directory_path() /
                        ("morvane-prog-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(empty_folder_);
        working_directory = empty_folder_;
    }
    services_.dialogs = &dialogs_;
    services_.workingDirectory = working_directory;
    services_.clock = &clock_;
    services_.wallClock = [] { return kTestNow; };
    services_.zoneRules = [](std::time_t) { return CetRules(); };
    WatchBusSetup setup;
    setup.platform = &platform_;
    setup.clock = &clock_;
    setup.trace = &trace_;
    setup.services = services_;
    // The services are read when the bus programs, so later changes to them
    // go through this one shared copy.
    setup.services.dialogs = &dialogs_;
    setup.services.wallClock = [this] { return services_.wallClock(); };
    setup.services.zoneRules = [this](std::time_t t) { return services_.zoneRules(t); };
    // This wrapper is set even while services_.checkFirmware is empty, so a test can install a
    // check after construction. Calling an empty std::function would throw, hence the condition
    // inside.
    setup.services.checkFirmware = [this](uint32_t firmware, int32_t type) {
        if (services_.checkFirmware) {
            services_.checkFirmware(firmware, type);
        }
    };
    bus_ = MakeWatchBus(std::move(setup));
}

ProgrammingRig::~ProgrammingRig() {
    // The bus holds pointers to members of this rig and callbacks that capture it, so it must go
    // before them and before its folder is removed.
    bus_.reset();
    if (!empty_folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(empty_folder_, ignored);
    }
}

size_t ProgrammingRig::Plug(LoggerModelConfig config, SimLoggerConfig link) {
    auto model = std::make_shared<LoggerModel>(std::move(config));
    // paths_ and models_ grow together and never shrink, so an index stays valid after Unplug and
    // State can still read that model.
    paths_.push_back(platform_.Plug(std::make_shared<SimulatedLogger>(model, link)));
    models_.push_back(model);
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
    if (ResultCode rc = bus_->Open(0); rc != kOk) {
        return static_cast<int32_t>(rc);
    }
    trace_.Clear();
    return bus_->Program(profile);
}

std::vector<uint8_t> ProgrammingRig::LastPayload(uint16_t code) const {
    // A later match overwrites an earlier one. The result is empty both when the code was never
    // sent and when its last payload was empty.
    std::vector<uint8_t> payload;
    for (const SentCommand& c : trace_.Commands()) {
        if (c.code == code) {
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
    p.Name = "Test";
    p.ProgrammedBy = "Tester";
    p.LoggerType = logger_type;
    // The unit goes into the bits from 14 up and the count into those below: 5 with the minutes
    // unit is five minutes.
    p.Interval = (kDurationUnitMinutes << 14) | 5;
    p.StartMode = 2;
    p.Limits.push_back({2.0f, 8.0f, "Fridge"});
    p.TempUnit = 1;
    p.TimeZone = 60;
    p.AlarmZoneChannel = 0xFF;
    p.Start = kTestNow + 3600;
    p.Stop = kTestNow + 86400;
    return p;
}

LocalZoneRules CetRules() {
    LocalZoneRules rules;
    // Month, weekday with Sunday as 0, and week with 5 for the last: the last Sunday of March.
    rules.daylightDate = {3, 0, 5};
    rules.standardDate = {10, 0, 5};
    rules.daylightBias = -60;
    rules.state = ZoneTimeState::Standard;
    rules.daylightFlag = true;
    return rules;
}

std::string ExamplesFolder() {
    const char* source = std::getenv("MORVANE_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/examples";
}

}  // namespace morvane::testing
