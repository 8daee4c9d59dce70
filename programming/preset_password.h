#pragma once
// Unattended use: the logger password given to the program (from the
// environment variable MORVANE_LOGGER_PASSWORD or a password file, never the
// command line) answers the masked password prompt; every other dialog goes
// to the operator as before. The password is never shown, logged or traced.
#include <optional>
#include <string>

#include "base/child_environment.h"  // kLoggerPasswordVariable
#include "base/operator_dialogs.h"

namespace morvane {

class PresetPasswordDialogs final : public IOperatorDialogs {
public:
    PresetPasswordDialogs(IOperatorDialogs& inner, std::string password);
    ~PresetPasswordDialogs() override;
    PresetPasswordDialogs(const PresetPasswordDialogs&) = delete;
    PresetPasswordDialogs& operator=(const PresetPasswordDialogs&) = delete;

    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

private:
    IOperatorDialogs& inner_;
    std::string password_;
};

// The password of --password-file FILE (its first line, without the line
// end and a leading byte-order mark) or else of MORVANE_LOGGER_PASSWORD;
// nullopt when neither is given. Both are UTF-8 and come back in
// Windows-1252, converted as a typed password is. False with a message in
// `error` when the file cannot be read or group or others may read or change
// it (mode 0600 or stricter is required, as ssh requires of keys), the
// password is empty (unless `empty_removes`: the editor stores no password
// then), holds a control character (NUL, ESC, TAB: nobody can type it at the
// prompt) or a character that Windows-1252 cannot hold, or is longer than the
// prompt takes (32 characters).
bool ReadPresetPassword(const std::optional<std::string>& password_file,
                        std::optional<std::string>& password, std::string& error,
                        bool empty_removes = false);

}  // namespace morvane
