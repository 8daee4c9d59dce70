#include "app/once_report.h"

#include "base/json_text.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

const char* StateName(int32_t state) {
    switch (state) {
        case kSlotSearching:
            return "searching";
        case kSlotError:
            return "error";
        case kSlotProgrammed:
            return "programmed";
        case kSlotWrongType:
            return "wrong model";
        default:
            return "unknown";
    }
}

}  // namespace

void OnceReport::OnAttemptEnded(const ProgrammingAttempt& attempt) {
    std::lock_guard lock(mutex_);
    if (attempt.slot < 0 || attempt.slot >= kMaxSlots) {
        return;
    }
    attempts_[attempt.slot] =
        Attempt{attempt.serial, attempt.device_type, attempt.firmware_number, attempt.result};
}

void OnceReport::Finish(const OnceOutcome& outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
}

void OnceReport::Write(std::ostream& out) const {
    std::lock_guard lock(mutex_);
    if (!outcome_) {
        return;
    }
    for (int slot = 0; slot < outcome_->loggers && slot < kMaxSlots; ++slot) {
        int32_t state = outcome_->table.state[slot];
        int32_t code = outcome_->table.code[slot];
        const std::optional<Attempt>& attempt = attempts_[slot];
        std::string serial = "null";
        if (outcome_->table.last_serial[slot] && state == kSlotProgrammed) {
            serial = std::to_string(*outcome_->table.last_serial[slot]);
        } else if (attempt) {
            serial = std::to_string(attempt->serial);
        }
        std::string model = attempt ? JsonQuote(ModelText(attempt->device_type)) : "null";
        std::string firmware = attempt && attempt->firmware_number
                                   ? JsonQuote(FirmwareText(*attempt->firmware_number))
                                   : "null";
        std::string text;
        if (state == kSlotProgrammed) {
            text = ResultMeaning(0);
        } else if (state == kSlotError) {
            text = ResultMeaning(code);
        } else if (state == kSlotWrongType) {
            // The code of this state is the logger's model.
            text = "the logger is a " + ModelText(static_cast<uint16_t>(code)) +
                   ", not the profile's model";
            code = 0;
        } else {
            text = "not reached";
        }
        out << "{\"slot\":" << slot + 1 << ",\"serial\":" << serial << ",\"model\":" << model
            << ",\"firmware\":" << firmware << ",\"state\":" << JsonQuote(StateName(state))
            << ",\"code\":" << JsonQuote(ResultCodeText(code)) << ",\"text\":" << JsonQuote(text)
            << "}\n";
    }
    out.flush();
}

}  // namespace morvane
