#include "programming/preset_password.h"

#include "base/file_utils.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/terminal_text.h"
#include "base/windows1252.h"

namespace morvane {

namespace {

constexpr size_t kMaxPasswordLength = 32;
constexpr uint64_t kMaxPasswordFileSize = 4096;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

void Cleanse(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
}

}  // namespace

PresetPasswordDialogs::PresetPasswordDialogs(IOperatorDialogs& inner, std::string password)
    : inner_(inner), password_(std::move(password)) {}

PresetPasswordDialogs::~PresetPasswordDialogs() {
    OPENSSL_cleanse(password_.data(), password_.size());
}

int PresetPasswordDialogs::MessageBox(const std::string& text, MessageButtons buttons) {
    return inner_.MessageBox(text, buttons);
}

int PresetPasswordDialogs::Prompt(PromptRequest& request) {
    if (!request.masked) {
        return inner_.Prompt(request);
    }
    request.text = password_;
    return kDialogOk;
}

bool ReadPresetPassword(const std::optional<std::string>& password_file,
                        std::optional<std::string>& password, std::string& error,
                        bool empty_removes) {
    password.reset();
    std::string value;
    std::string source;
    if (password_file) {
        source = "the password file " + TerminalSafe(*password_file);
        // Opened without blocking and checked to be a regular file: a FIFO or
        // a folder given by mistake is refused with its reason.
        std::vector<uint8_t> bytes;
        std::string reason;
        uint32_t mode = 0;
        if (!ReadWholeRegularFile(*password_file, kMaxPasswordFileSize, bytes, reason, &mode)) {
            error = "cannot read the password file " + TerminalSafe(*password_file) + ": " + reason;
            return false;
        }
        // As ssh does for private keys: a secret that others can read is
        // no longer a secret, and using it would hide that.
        if ((mode & 077) != 0) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
            error = "the password file " + TerminalSafe(*password_file) + " has mode " + octal +
                    ": group or others can read or change it; make it private with chmod 600";
            return false;
        }
        std::string text(bytes.begin(), bytes.end());
        OPENSSL_cleanse(bytes.data(), bytes.size());
        value = text.substr(0, text.find('\n'));
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        // A byte-order mark some editors write is not part of the password.
        if (value.starts_with(kUtf8ByteOrderMark)) {
            value.erase(0, kUtf8ByteOrderMark.size());
        }
        Cleanse(text);
    } else if (const char* env = std::getenv(kLoggerPasswordVariable)) {
        source = kLoggerPasswordVariable;
        value = env;
    } else {
        return true;
    }
    // The digest is taken over the Windows-1252 bytes, as for a typed
    // password, so that a password with an umlaut given here matches the
    // same password typed at the prompt.
    bool convertible = false;
    std::string converted = Utf8ToWindows1252(value, &convertible);
    Cleanse(value);
    if (!convertible) {
        Cleanse(converted);
        error = "the logger password in " + source +
                " holds a character that Windows-1252 cannot hold (or is not UTF-8); "
                "the logger could never check it";
        return false;
    }
    // Typed at the prompt, a password holds no control character: one that
    // does could be stored but never answered.
    if (std::any_of(converted.begin(), converted.end(), [](char c) {
            auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        })) {
        Cleanse(converted);
        error = "the logger password in " + source +
                " holds a control character (such as NUL, ESC or TAB) that nobody can type at "
                "the password prompt";
        return false;
    }
    if (converted.empty() && empty_removes && password_file) {
        password = std::string();
        return true;
    }
    // An empty password would be sent to every protected logger and fail
    // there as a wrong one; it is a mistake in the file or the variable.
    if (converted.empty()) {
        error = "the logger password in " + source + " is empty; write the password there, or " +
                (password_file ? std::string("leave out --password-file") : "unset " + source) +
                " to be asked for it";
        return false;
    }
    if (converted.size() > kMaxPasswordLength) {
        Cleanse(converted);
        error = "the logger password in " + source + " is longer than 32 characters";
        return false;
    }
    password = std::move(converted);
    return true;
}

}  // namespace morvane
