/*
 * Sets up a simulated logger behind the real link and command set, and keeps one ordered log of
 * what a step does to it. A command passes through the command set, the link and the simulated
 * platform to a handler, which logs item reads and writes and hands them to the model. The pause
 * clock writes to the same log, so pauses and commands can be compared as one sequence. State,
 * Item and HasItem ask the model directly and so leave no event.
 */
#include "tests/programming/logger_bench.h"

#include <mutex>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"
#include "link/hid_layer.h"
#include "sim/simulated_hid_platform.h"
#include "sim/virtual_clock.h"

namespace morvane::testing {
namespace {

class EventLog {
public:
    void Add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> Get() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Passes every packet to the logger model and logs the item commands.
class LoggingHandler final : public ISimCommandHandler {
public:
    LoggingHandler(std::shared_ptr<LoggerModel> model, EventLog& log)
        : model_(std::move(model)), log_(log) {}
    // Logs before the model answers, so a read that the model refuses still shows as an event. The
    // first payload byte is the item number; an empty payload has none and goes on unlogged.
    SimAnswer OnCommand(uint16_t code, const std::vector<uint8_t>& payload) override {
        if ((code == cmd::kReadItem || code == cmd::kWriteItem) && !payload.empty()) {
            log_.Add((code == cmd::kReadItem ? "read " : "write ") + std::to_string(payload[0]));
        }
        return model_->OnCommand(code, payload);
    }
    void OnData(const std::vector<uint8_t>& body) override { model_->OnData(body); }

private:
    std::shared_ptr<LoggerModel> model_;
    EventLog& log_;
};

// A virtual clock whose sleeps are logged.
class PauseLog final : public IClock {
public:
    explicit PauseLog(EventLog& log) : log_(log) {}
    uint32_t NowMs() override { return clock_.NowMs(); }
    // Time moves on the virtual clock only, so SleepMs(50) logs "pause 50" and returns at once.
    void SleepMs(uint32_t ms) override {
        log_.Add("pause " + std::to_string(ms));
        clock_.SleepMs(ms);
    }
    uint64_t NowUs() override { return clock_.NowUs(); }
    void SleepUs(uint64_t us) override {
        log_.Add("pause-us " + std::to_string(us));
        clock_.SleepUs(us);
    }

private:
    EventLog& log_;
    VirtualClock clock_;
};

}  // namespace

// The order of the members matters. The log comes first because the pause clock and the handler
// keep references to it, and members are destroyed in reverse, so the commands go before the link
// and the link before the platform.
struct LoggerBench::Parts {
    explicit Parts(LoggerModelConfig config)
        : model(std::make_shared<LoggerModel>(std::move(config))),
          logger(std::make_shared<SimulatedLogger>(std::make_shared<LoggingHandler>(model, log))) {}

    EventLog log;
    PauseLog pauses{log};
    VirtualClock clock{1'000'000};
    SimulatedHidPlatform sim{clock};
    CHidLayer link{sim, clock};
    CGimpCommands commands{clock};
    std::shared_ptr<LoggerModel> model;
    std::shared_ptr<SimulatedLogger> logger;
    bool ok = false;
};

// The logger must be plugged in before the devices are listed. The chain stops at the first
// failure, and records[0] is reached only with exactly one device found. Clearing the log last
// drops whatever opening the logger put there.
LoggerBench::LoggerBench(LoggerModelConfig config) : parts_(std::make_unique<Parts>(config)) {
    parts_->sim.Plug(parts_->logger);
    std::vector<DeviceRecord> records;
    parts_->ok = parts_->commands.Gimp().AttachLink(&parts_->link) == kOk &&
                 parts_->link.EnumerateDevices(records) == kOk && records.size() == 1 &&
                 parts_->commands.OpenDevice(records[0]) == kOk;
    parts_->log.Clear();
}

// Defined here because the unique_ptr can delete Parts only where the type is complete.
LoggerBench::~LoggerBench() = default;

bool LoggerBench::Ok() const {
    return parts_->ok;
}
CGimpCommands& LoggerBench::Commands() {
    return parts_->commands;
}
IClock& LoggerBench::PauseClock() {
    return parts_->pauses;
}
LoggerModelState LoggerBench::State() const {
    return parts_->model->State();
}
std::vector<std::string> LoggerBench::Events() const {
    return parts_->log.Get();
}
void LoggerBench::ClearEvents() {
    parts_->log.Clear();
}

// The items are taken into a local first, so the iterator does not point into a temporary. An item
// held with no bytes looks like a missing one; HasItem tells them apart.
std::vector<uint8_t> LoggerBench::Item(uint8_t item) const {
    auto items = State().items;
    auto it = items.find(item);
    return it == items.end() ? std::vector<uint8_t>{} : it->second;
}

bool LoggerBench::HasItem(uint8_t item) const {
    return State().items.count(item) != 0;
}

}  // namespace morvane::testing
