#include "app/station/line_detail.h"

#include <cstdio>
#include <ctime>

#include "base/code_table.h"
#include "records/record_texts.h"

namespace morvane {

std::string ErrorDetailText(int32_t code, const FailedAttemptDetail* attempt) {
    CodeTexts meaning = CodeTextsOf(code);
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
