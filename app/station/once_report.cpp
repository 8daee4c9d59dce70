#include "app/station/once_report.h"

#include <cstdio>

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
        case kSlotProgramming:
            return "programming";
        default:
            return "unknown";
    }
}

// true: read back as written; false: a setting differs (not started); null:
// not verified (switched off, or the run ended before).
const char* VerifiedJson(VerifyOutcome verified) {
    switch (verified) {
        case VerifyOutcome::kYes:
            return "true";
        case VerifyOutcome::kNo:
            return "false";
        default:
            return "null";
    }
}

std::string CommandJson(const std::optional<uint16_t>& command) {
    if (!command) {
        return "null";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04X", *command);
    return JsonQuote(text);
}

}  // namespace

void OnceReport::OnAttemptEnded(const ProgrammingAttempt& attempt) {
    std::lock_guard lock(mutex_);
    if (attempt.slot < 0 || attempt.slot >= kMaxSlots) {
        return;
    }
    attempts_[attempt.slot] =
        Attempt{attempt.serial,   attempt.device_type, attempt.firmware_number, attempt.result,
                attempt.verified, attempt.step,        attempt.command};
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
        // A programmed line carries whether it verified; its result is 0.
        int32_t code = state == kSlotProgrammed ? 0 : outcome_->table.code[slot];
        const std::optional<Attempt>& attempt = attempts_[slot];
        if (attempt && attempt->result != 0 && state != kSlotProgrammed &&
            state != kSlotWrongType) {
            // The attempt that failed, or was cut by a stop, is the answer:
            // whatever the line showed last (its progress, or nothing yet).
            state = kSlotError;
            code = attempt->result;
        }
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
            << ",\"verified\":" << VerifiedJson(attempt ? attempt->verified : VerifyOutcome::kOff);
        // Where a failed attempt stopped: its step and the command under way.
        bool failed = state == kSlotError && attempt && attempt->result != 0;
        out << ",\"step\":"
            << (failed && !attempt->step.empty() ? JsonQuote(attempt->step) : "null")
            << ",\"command\":" << (failed ? CommandJson(attempt->command) : "null") << "}\n";
    }
    // Loggers beyond the station's lines were connected but never had a line.
    for (int i = 0; i < outcome_->beyond; ++i) {
        out << "{\"slot\":" << outcome_->lines + i + 1
            << ",\"serial\":null,\"model\":null,\"firmware\":null,\"state\":\"waiting\","
               "\"code\":\"0\",\"text\":\"no USB position free: not programmed\","
               "\"verified\":null,\"step\":null,\"command\":null}\n";
    }
    out.flush();
}

}  // namespace morvane
