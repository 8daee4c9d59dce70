#include "base/error.h"

#include <cstdio>
#include <cstring>

namespace morvane {

const char* ErrorDomainName(ErrorDomain domain) {
    switch (domain) {
        case ErrorDomain::kLink:
            return "link";
        case ErrorDomain::kLoggerStatus:
            return "logger status";
        case ErrorDomain::kCommand:
            return "command";
        case ErrorDomain::kProgramming:
            return "programming";
        case ErrorDomain::kFile:
            return "file";
        case ErrorDomain::kNetwork:
            return "network";
        case ErrorDomain::kSystem:
            return "system";
    }
    return "unknown";
}

Error Error::System(int errno_value) {
    Error error(ErrorDomain::kSystem, errno_value);
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    error.system_text_ = strerror_r(errno_value, buffer, sizeof buffer);
    return error;
}

Error& Error::At(std::string step, std::optional<uint16_t> command) {
    if (step_.empty()) {
        step_ = std::move(step);
        command_ = command;
    }
    return *this;
}

Error& Error::Failed(std::string what) {
    context_.insert(context_.begin(), std::move(what));
    return *this;
}

std::string Error::Describe() const {
    std::string text;
    for (const std::string& what : context_) {
        text += "failed to " + what + ": ";
    }
    if (!system_text_.empty()) {
        return text + system_text_;
    }
    char reason[64];
    if (domain_ == ErrorDomain::kLoggerStatus) {
        std::snprintf(reason, sizeof reason, "logger status 0x%02X",
                      static_cast<unsigned>(code_ & 0xFF));
    } else if (domain_ == ErrorDomain::kProgramming || domain_ == ErrorDomain::kNetwork) {
        std::snprintf(reason, sizeof reason, "%s error %d", ErrorDomainName(domain_), code_);
    } else {
        std::snprintf(reason, sizeof reason, "%s error 0x%08X", ErrorDomainName(domain_),
                      static_cast<uint32_t>(code_));
    }
    return text + reason;
}

}  // namespace morvane
