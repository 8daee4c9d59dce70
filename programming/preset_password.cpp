#include "programming/preset_password.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <fstream>

namespace morvane {

namespace {

constexpr size_t kMaxPasswordLength = 32;
constexpr std::streamsize kMaxPasswordFileSize = 4096;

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
        std::ifstream in(*password_file, std::ios::binary);
        if (!in) {
            error = "cannot read the password file " + *password_file;
            return false;
        }
        std::string text(static_cast<size_t>(kMaxPasswordFileSize), '\0');
        in.read(text.data(), kMaxPasswordFileSize);
        text.resize(static_cast<size_t>(in.gcount()));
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
