#include "app/common/pam_account_check.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace morvane {

namespace {

// The local password file: an account found here is checked by pam_unix,
// which lets an unprivileged program check only its own user's password.
constexpr const char* kLocalAccounts = "/etc/passwd";

struct Conversation {
    const std::string* login;
    const std::string* password;
};

void FreeReplies(pam_response* replies, int count) {
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp != nullptr) {
            explicit_bzero(replies[i].resp, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
}

// Answers the password question from what the operator typed and the name
// question with the login; messages are not shown (the outcome says why).
int Converse(int count, const pam_message** messages, pam_response** out, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) {
        return PAM_CONV_ERR;
    }
    const auto* conversation = static_cast<const Conversation*>(data);
    auto* replies = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (replies == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        const char* answer = nullptr;
        switch (messages[i]->msg_style) {
            case PAM_PROMPT_ECHO_OFF:
                answer = conversation->password->c_str();
                break;
            case PAM_PROMPT_ECHO_ON:
                answer = conversation->login->c_str();
                break;
            case PAM_ERROR_MSG:
            case PAM_TEXT_INFO:
                continue;
            default:
                FreeReplies(replies, count);
                return PAM_CONV_ERR;
        }
        replies[i].resp = ::strdup(answer);
        if (replies[i].resp == nullptr) {
            FreeReplies(replies, count);
            return PAM_BUF_ERR;
        }
    }
    *out = replies;
    return PAM_SUCCESS;
}

bool IsLocalAccount(const std::string& login) {
    FILE* file = std::fopen(kLocalAccounts, "re");
    if (file == nullptr) {
        return false;
    }
    bool found = false;
    while (passwd* entry = ::fgetpwent(file)) {
        if (login == entry->pw_name) {
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

void Wipe(std::string& password) {
    explicit_bzero(password.data(), password.size());
    password.clear();
}

}  // namespace

bool LookUpAccount(const std::string& login, AccountIdentity& identity) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(login.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        return false;
    }
    identity.login = found->pw_name;
    std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    identity.full_name = gecos.substr(0, gecos.find(','));
    if (identity.full_name.empty()) {
        identity.full_name = identity.login;
    }
    return true;
}

std::string PamAccountCheck::SessionLogin() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? found->pw_name : std::string();
}

AccountCheckOutcome PamAccountCheck::Check(const std::string& login, std::string& password) {
    AccountCheckOutcome outcome;
    Conversation data{&login, &password};
    pam_conv conversation{Converse, &data};
    pam_handle_t* handle = nullptr;
    int status = ::pam_start(kPamService, login.c_str(), &conversation, &handle);
    if (status != PAM_SUCCESS) {
        Wipe(password);
        outcome.result = AccountCheckResult::kCheckUnavailable;
        outcome.reason = std::string("the sign-in service \"") + kPamService +
                         "\" cannot be used: " + ::pam_strerror(handle, status);
        return outcome;
    }
    status = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    Wipe(password);
    const std::string own = SessionLogin();
    if (status == PAM_SUCCESS) {
        // Tells an expired or locked account apart from a wrong password.
        status = ::pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        if (status == PAM_SUCCESS) {
            outcome.result = AccountCheckResult::kAccepted;
            if (!LookUpAccount(login, outcome.identity)) {
                outcome.identity = {login, login};
            }
        } else {
            outcome.result = AccountCheckResult::kAccountUnusable;
            outcome.reason = status == PAM_NEW_AUTHTOK_REQD
                                 ? "the password of " + login + " has expired"
                                 : "the account " + login +
                                       " cannot sign in here: " + ::pam_strerror(handle, status);
        }
    } else if (status == PAM_AUTH_ERR && login != own && ::geteuid() != 0 &&
               IsLocalAccount(login)) {
        // pam_unix asks its helper, which checks no one's password but the
        // caller's own for an unprivileged program.
        outcome.result = AccountCheckResult::kCannotCheckHere;
        outcome.reason = "the password of the local account " + login +
                         " cannot be checked here: with the local password files a program "
                         "running as " +
                         own + " can check only " + own +
                         "'s own password (sign in to the desktop as " + login +
                         ", or keep the operators' accounts in a directory)";
    } else if (status == PAM_AUTHINFO_UNAVAIL) {
        outcome.result = AccountCheckResult::kCheckUnavailable;
        outcome.reason =
            std::string("the accounts cannot be checked now: ") + ::pam_strerror(handle, status);
    } else {
        outcome.result = AccountCheckResult::kRefused;
        outcome.reason = "wrong account name or password";
    }
    ::pam_end(handle, status);
    return outcome;
}

}  // namespace morvane
