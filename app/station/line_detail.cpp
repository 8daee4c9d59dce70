#include "app/station/line_detail.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "link/result_codes.h"
#include "programming/programming_codes.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr char kReplug[] = "Unplug the logger and plug it in again";
constexpr int kLargestSystemError = 4095;

struct Meaning {
    std::string what;
    std::string advice;
};

bool IsProfileFault(int32_t code) {
    return IsProfileFaultCode(code);
}

Meaning LinkMeaning(ResultCode code) {
    if (IsLoggerStatusCode(code)) {
        char what[96];
        std::snprintf(what, sizeof what, "The logger refused the command (its status 0x%02X).",
                      code & 0xFFu);
        return {what, std::string("Check that the configuration suits this logger's model and "
                                  "firmware. ") +
                          kReplug + " to try again."};
    }
    if (code == kErrCancelled) {
        return {"The transfer was stopped before it ended.", std::string(kReplug) + "."};
    }
    if (code == EACCES || code == EPERM) {
        return {"This user may not open the logger.",
                "Install the program's udev rule, then unplug the logger and plug it in again."};
    }
    if ((code & 0xFFFF0000u) == 0x80080000u || code == kErrWrongAnswerLength ||
        code == kErrUnexpectedPacket || code == kErrMissingBody) {
        return {"The logger did not answer, or its answer was not complete.",
                std::string(kReplug) + "; if it happens again, use another USB port or cable."};
    }
    if ((code & 0xFFFFFFF0u) == 0x50000000u || code == kErrNotConnected || code == kErrNoLink ||
        code == kErrNoDevice || code <= kLargestSystemError) {
        return {"The connection to the logger was lost or could not be opened.",
                std::string(kReplug) + "; check the cable and the USB port."};
    }
    return {"The logger or the connection gave an error this program does not know.",
            std::string(kReplug) + "; if it happens again, use another logger."};
}

Meaning CodeMeaning(int32_t code) {
    switch (code) {
        case kCodeCannotReprogram:
            return {"This logger is for single use and has been programmed before.",
                    "Use a new logger."};
        case kCodeWrongPassword:
            return {
                "The logger is protected by a password, and the password was wrong or not "
                "given.",
                "A wrong password is asked for again at the next try; after Cancel, unplug the "
                "logger and plug it in again to be asked for the password again."};
        case kCodeExpired:
            return {"The logger's expiry date has passed.", "Use another logger."};
        case kCodeUnexpectedError:
            return {"Something unexpected interrupted the programming.",
                    std::string(kReplug) +
                        "; if it happens again, start morvane with "
                        "MORVANE_DEBUG=1 and report what it prints."};
        case kCodeLanguageUnreadable:
        case kCodeLayoutUnreadable:
            return {"A file the configuration names is missing or cannot be read.",
                    "Put the file beside config.xml (morvane --check-config names it), then "
                    "select the configuration again."};
        case kCodeProfileNotApproved:
            return {
                "The selected configuration has not been approved as it stands: nothing was "
                "written to the logger.",
                "Another account approves it (Approve ... under the lines, or morvane "
                "--approve-profile NAME); the summary says why it is not approved."};
        default:
            break;
    }
    if (IsProfileFault(code)) {
        return {"The selected configuration cannot be written into a logger.",
                "Correct it in config.xml (morvane --check-config shows every fault), then "
                "start morvane again."};
    }
    return LinkMeaning(static_cast<ResultCode>(code));
}

}  // namespace

std::string ErrorDetailText(int32_t code, const FailedAttemptDetail* attempt) {
    Meaning meaning = CodeMeaning(code);
    std::string text = meaning.what;
    if (attempt != nullptr && attempt->code == code && !attempt->step.empty()) {
        text += " Stopped at: " + attempt->step;
        if (attempt->command) {
            char command[24];
            std::snprintf(command, sizeof command, " (command %04X)", *attempt->command);
            text += command;
        }
        text += ".";
    }
    return text + " " + meaning.advice;
}

std::string ProgrammedDetailText(
    const std::string& profile,
    const std::optional<std::chrono::system_clock::time_point>& programmed_at) {
    if (profile.empty()) {
        return {};
    }
    std::string text = "Programmed with \"" + profile + "\"";
    if (programmed_at) {
        std::time_t seconds = std::chrono::system_clock::to_time_t(*programmed_at);
        std::tm local{};
        char clock[16];
        if (localtime_r(&seconds, &local) != nullptr &&
            std::strftime(clock, sizeof clock, "%H:%M:%S", &local) > 0) {
            text += std::string(" at ") + clock;
        }
    }
    return text + ".";
}

std::string WrongModelDetailText(uint16_t logger_type, int32_t profile_type) {
    std::string logger = ModelText(logger_type);
    std::string wanted = ModelText(static_cast<uint16_t>(profile_type));
    return "This logger is a " + logger + "; the selected configuration is for a " + wanted +
           ". Select a configuration for " + logger + " loggers, or unplug it.";
}

}  // namespace morvane
