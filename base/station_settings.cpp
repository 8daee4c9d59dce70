#include "base/station_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/ini_reader.h"
#include "base/terminal_text.h"

namespace morvane {

namespace {

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string UserName(uid_t uid) {
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    }
    return "uid " + std::to_string(uid);
}

// Why others could change what `st` describes; empty when nobody can.
std::string WhyOthersCanWrite(const struct stat& st, bool folder) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return "belongs to user " + UserName(st.st_uid);
    }
    // Nobody can swap another's entry in a sticky folder (such as /tmp).
    if ((st.st_mode & 022) != 0 && !(folder && (st.st_mode & S_ISVTX) != 0)) {
        return std::string("is writable by ") + ((st.st_mode & 002) != 0 ? "others" : "its group") +
               " (mode " + Octal(st.st_mode) + ")";
    }
    return {};
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string SystemSettingsPath() {
    const char* test_folder = std::getenv(kTestSystemSettingsVariable);
    std::string folder =
        test_folder != nullptr && test_folder[0] == '/' ? test_folder : kSystemSettingsFolder;
    return folder + "/" + kSettingsFileName;
}

std::string UserSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/morvane/" + kSettingsFileName;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/morvane/" + kSettingsFileName;
    }
    return {};
}

std::string WhyOthersCanChange(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {};  // no file: nothing is read from it
    }
    struct stat st {};
    bool examined = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!examined) {
        return "it cannot be examined";
    }
    std::string why = WhyOthersCanWrite(st, false);
    if (!why.empty()) {
        return "it " + why;
    }
    // Every folder above the file itself (a link followed), up to the root.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return "its folder cannot be examined";
    }
    std::string folder = resolved;
    do {
        folder = ParentOf(folder);
        if (::stat(folder.c_str(), &st) != 0) {
            return "its folder " + folder + " cannot be examined";
        }
        why = WhyOthersCanWrite(st, true);
        if (!why.empty()) {
            return "its folder " + folder + " " + why;
        }
    } while (folder != "/");
    return {};
}

SettingsFile MergeStationSettings(const SettingsFile& system, const SettingsFile& user,
                                  const SettingsFile& folder, bool folder_trusted,
                                  const std::string& why, std::span<const SettingRule> rules) {
    SettingsFile merged;
    for (const SettingsFile* file : {&system, &user, &folder}) {
        merged.warnings_.insert(merged.warnings_.end(), file->warnings_.begin(),
                                file->warnings_.end());
    }
    std::string ignored;
    for (const SettingRule& rule : rules) {
        const SettingsFile* order[3] = {&folder, &user, &system};
        if (rule.trusted_only) {
            order[0] = &user;
            order[1] = &system;
            order[2] = folder_trusted ? &folder : nullptr;
            if (!folder_trusted && folder.Given(rule.section, rule.key)) {
                ignored += std::string(ignored.empty() ? "" : ", ") + "[" +
                           std::string(rule.section) + "] " + std::string(rule.key);
            }
        }
        // A file that does not give the key holds its default.
        const SettingsFile* from = order[1];
        for (const SettingsFile* file : order) {
            if (file != nullptr && file->Given(rule.section, rule.key)) {
                from = file;
                break;
            }
        }
        const std::pair<std::string, std::string> slot = {Lower(rule.section), Lower(rule.key)};
        merged.values_[slot] = from->Text(rule.section, rule.key);
        if (from->Given(rule.section, rule.key)) {
            merged.given_.insert(slot);
        }
    }
    if (!ignored.empty()) {
        merged.warnings_.push_back(
            why + "; so " + ignored +
            " from it are ignored: what runs and where records go is read from this folder's "
            "file only when nobody but you and root can change it (or set them in " +
            TerminalSafe(SystemSettingsPath()) +
            (UserSettingsPath().empty() ? "" : " or " + TerminalSafe(UserSettingsPath())) + ")");
    }
    return merged;
}

SettingsFile ReadStationSettings(const std::string& folder_file,
                                 std::span<const SettingRule> rules) {
    SettingsFile system = ReadSettingsFile(SystemSettingsPath(), rules);
    std::string user_path = UserSettingsPath();
    SettingsFile user =
        user_path.empty() ? ReadSettingsText("", "", rules) : ReadSettingsFile(user_path, rules);
    SettingsFile folder = ReadSettingsFile(folder_file, rules);
    std::string why = WhyOthersCanChange(folder_file);
    return MergeStationSettings(system, user, folder, why.empty(),
                                TerminalSafe(folder_file) + ": " + why, rules);
}

}  // namespace morvane
