#include "programming/preset_password.h"

#include "base/file_utils.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <fstream>

namespace morvane {

namespace {

constexpr size_t kMaxPasswordLength = 32;
constexpr uint64_t kMaxPasswordFileSize = 4096;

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
                        std::optional<std::string>& password, std::string& error) {
    password.reset();
    std::string value;
    if (password_file) {
        // Opened without blocking and checked to be a regular file: a FIFO or
        // a folder given by mistake is refused with its reason.
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!ReadWholeRegularFile(*password_file, kMaxPasswordFileSize, bytes, reason)) {
            error = "cannot read the password file " + *password_file + ": " + reason;
            return false;
        }
        std::string text(bytes.begin(), bytes.end());
        OPENSSL_cleanse(bytes.data(), bytes.size());
        value = text.substr(0, text.find('\n'));
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        OPENSSL_cleanse(text.data(), text.size());
    } else if (const char* env = std::getenv(kLoggerPasswordVariable)) {
        value = env;
    } else {
        return true;
    }
    if (value.size() > kMaxPasswordLength) {
        OPENSSL_cleanse(value.data(), value.size());
        error = "the logger password is longer than 32 characters";
        return false;
    }
    password = std::move(value);
    return true;
}

}  // namespace morvane
