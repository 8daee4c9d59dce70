#pragma once
// --once --json: the batch result as one JSON object per logger found at the
// start, on standard output, for scripts:
//   {"slot":1,"serial":40012,"model":"KLV21","firmware":"1.36.4",
//    "state":"programmed","code":"0","text":"programmed"}
// slot is the USB position (from 1); serial, model and firmware are null when
// the logger was not reached that far; state is "searching", "error",
// "programmed" or "wrong model"; code and text as in the programming record.
#include <array>
#include <mutex>
#include <optional>
#include <ostream>

#include "programming/attempt_report.h"
#include "programming/watch_loop.h"

namespace morvane {

class OnceReport final : public IAttemptObserver {
public:
    // On the watch thread, after each attempt.
    void OnAttemptEnded(const ProgrammingAttempt& attempt) override;
    // On the watch thread, when once mode has ended.
    void Finish(const OnceOutcome& outcome);
    // After the watch thread has ended: one line per logger.
    void Write(std::ostream& out) const;

private:
    struct Attempt {
        uint32_t serial = 0;
        uint16_t device_type = 0;
        std::optional<uint32_t> firmware_number;
        int32_t result = 0;
        VerifyOutcome verified = VerifyOutcome::kOff;
        std::string step;
        std::optional<uint16_t> command;
    };
    mutable std::mutex mutex_;
    std::array<std::optional<Attempt>, kMaxSlots> attempts_;
    std::optional<OnceOutcome> outcome_;
};

}  // namespace morvane
