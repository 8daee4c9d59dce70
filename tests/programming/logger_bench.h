#pragma once
// One simulated logger (the logger model on the simulated HID platform, over
// the real link, packet layer and command set), opened and ready for the
// report steps. It logs what the logger saw ("read 18", "write 3") together
// with the pauses the steps take on the pause clock ("pause 50"), in order.
//
// The command set is only declared here: its records must not meet the
// profile's in one translation unit.
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "sim/logger_model.h"

namespace morvane {
class CGimpCommands;
}

namespace morvane::testing {

class LoggerBench {
public:
    explicit LoggerBench(LoggerModelConfig config = {});
    ~LoggerBench();

    // False when the logger could not be opened.
    bool Ok() const;
    CGimpCommands& Commands();
    // The clock to hand to the steps for their pauses.
    IClock& PauseClock();
    LoggerModelState State() const;
    // What happened since the logger was opened or the log last cleared.
    std::vector<std::string> Events() const;
    void ClearEvents();
    // Item `item` as the logger holds it; empty when it holds none.
    std::vector<uint8_t> Item(uint8_t item) const;
    bool HasItem(uint8_t item) const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace morvane::testing
