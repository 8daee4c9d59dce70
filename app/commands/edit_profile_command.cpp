#include "app/commands/edit_profile_command.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "app/station/profile_edit.h"
#include "app/station/profile_trail_writer.h"
#include "app/station/settings_at_start.h"
#include "base/terminal_text.h"
#include "base/windows1252.h"
#include "profiles/profile_entries.h"
#include "profiles/profile_fields.h"
#include "programming/preset_password.h"
#include "records/programming_recorder.h"

namespace morvane {

namespace {

constexpr int kWritten = 0;
constexpr int kFault = 1;
constexpr int kUsage = 2;
const char kConfigFile[] = "config.xml";
// Numbered keys are listed up to here: every channel and alarm zone, and the
// 15 simulation entries one block carries (the table may hold more, unsent).
constexpr int kListedEntries = 15;

// Who changes the profile, for the trail: the name --operator gives, else
// the account the program runs as (from the account database, not from the
// environment). The account is recorded as the one that saved either way:
// the command runs as it, whatever name is typed.
ProfileSaver SaverOf(const Options& options, const SettingsFile& settings) {
    const struct passwd* account = ::getpwuid(::geteuid());
    ProfileSaver saver;
    saver.station = TrailStation(settings);
    if (account != nullptr && account->pw_name != nullptr) {
        saver.login = account->pw_name;
    }
    saver.name = options.operator_name  ? *options.operator_name
                 : !saver.login.empty() ? saver.login
                                        : "uid " + std::to_string(::geteuid());
    return saver;
}

}  // namespace

int RunEditProfile(const Options& options, std::ostream& out, std::ostream& err) {
    ProfileEdit edit;
    edit.name = *options.edit_profile;
    if (options.copy_to) {
        edit.action = ProfileEdit::Action::kCopy;
        edit.new_name = *options.copy_to;
    } else if (options.rename_to) {
        edit.action = ProfileEdit::Action::kRename;
        edit.new_name = *options.rename_to;
    } else if (options.delete_profile) {
        edit.action = ProfileEdit::Action::kDelete;
    }
    for (const std::string& set : options.sets) {
        size_t eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            err << "morvane: --set takes KEY=VALUE, not '" << TerminalSafe(EchoedValue(set))
                << "'\n";
            return kUsage;
        }
        edit.values.push_back({set.substr(0, eq), set.substr(eq + 1)});
    }
    // The numbers of --remove count the entries as the file holds them: the
    // later ones go first, so that a removal does not renumber the next.
    // An entry named twice is removed once: both name the same entry of the file.
    std::vector<std::pair<int, std::string>> removes;
    std::vector<std::pair<const EntryGroup*, int>> named;
    for (const std::string& key : options.removes) {
        int number = 0;
        const EntryGroup* group = FindWholeEntry(key, &number);
        if (group == nullptr) {
            err << "morvane: --remove takes an alarm zone (AlarmZones/AlarmZone[N]), a "
                   "simulation entry (Cts/SimulationEntry[N]) or a channel (Limits/MinN), not '"
                << TerminalSafe(EchoedValue(key)) << "'\n";
            return kUsage;
        }
        if (std::find(named.begin(), named.end(), std::make_pair(group, number)) != named.end()) {
            continue;
        }
        named.emplace_back(group, number);
        removes.emplace_back(number, key);
    }
    std::stable_sort(removes.begin(), removes.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [number, key] : removes) {
        edit.entries.push_back({false, key});
    }
    if (options.set_password_file) {
        std::optional<std::string> password;
        std::string error;
        // The file's empty first line removes the password.
        if (!ReadPresetPassword(options.set_password_file, password, error, true)) {
            err << "morvane: " << TerminalSafe(error) << "\n";
            return kFault;
        }
        edit.password = password.value_or("");
    }

    const SettingsFile settings = ReadSettingsAtStart(".", &err);
    const std::string change_reason = options.reason.value_or("");
    if (ReasonMissing(settings, change_reason)) {
        err << "morvane: " << kReasonRequiredText << " (give --reason TEXT)\n";
        return kUsage;
    }
    // The lock is held from the read to the rename: another edit at the same
    // time waits, then reads the file this one saved, so neither is lost.
    std::string reason;
    std::string lock_reason;
    ProfileFileLock lock;
    const bool locked = lock.Take(kConfigFile, lock_reason);
    std::unique_ptr<ProfileDocument> document = ProfileDocument::Load(kConfigFile, reason);
    if (document && !locked) {
        reason = std::string(kConfigFile) + ": " + lock_reason;
        document.reset();
    }
    if (!document) {
        err << "morvane: " << TerminalSafe(Windows1252ToUtf8(reason)) << "\n";
        return kFault;
    }
    // Opened before the save, so that a change the trail cannot take is not
    // made, and under the file's lock, so that two saves do not open it at once.
    std::string trail_error;
    std::unique_ptr<IProfileTrail> trail = OpenProfileTrail(settings, trail_error);
    if (!trail && !trail_error.empty()) {
        err << "morvane: the trail of profile changes cannot be written: "
            << TerminalSafe(trail_error) << "\nmorvane: " << kConfigFile << " was not changed\n";
        return kFault;
    }

    // A profile changed by hand since the trail last saw it is recorded as
    // such first, so that this edit's rows start from the file as it is.
    std::string outside_error;
    if (trail &&
        RecordOutsideChanges(*trail, document->Text(), TrailStation(settings), outside_error) < 0) {
        err << "morvane: the trail of profile changes: " << TerminalSafe(outside_error)
            << "\nmorvane: " << kConfigFile << " was not changed\n";
        return kFault;
    }
    const std::string before = document->Text();
    EditOutcome outcome = ApplyProfileEdit(*document, edit);
    if (!outcome.faults.empty()) {
        for (const EditFault& fault : outcome.faults) {
            err << "morvane: "
                << (fault.key.empty() ? "" : TerminalSafe(EchoedValue(fault.key)) + ": ")
                << TerminalSafe(fault.text) << "\n";
        }
        err << "morvane: " << kConfigFile << " was not changed\n";
        return kFault;
    }
    if (!document->Changed()) {
        out << kConfigFile << ": nothing to change\n";
        return kWritten;
    }
    SaveResult saved = document->Save(&lock);
    if (saved.status != SaveStatus::kSaved) {
        err << "morvane: " << TerminalSafe(saved.reason) << "\n";
        return kFault;
    }
    out << kConfigFile << ": saved (the previous file is " << kConfigFile << ".bak)\n";
    std::vector<ProfileRename> renames;
    if (edit.action == ProfileEdit::Action::kRename) {
        ProfileRename rename;
        rename.old_name = Utf8ToWindows1252(edit.name);
        rename.new_name = Utf8ToWindows1252(edit.new_name);
        renames.push_back(std::move(rename));
    }
    if (trail && !RecordProfileSave(*trail, before, document->Text(), renames,
                                    SaverOf(options, settings), change_reason, trail_error)) {
        // The next start finds the profile changed outside Morvane and records that.
        err << "morvane: " << kConfigFile
            << " was saved, but the change is not in the trail: " << TerminalSafe(trail_error)
            << "\n";
        return kFault;
    }
    return kWritten;
}

int RunProfileKeys(std::ostream& out) {
    for (const ProfileField& field : ProfileFields()) {
        std::string choices;
        for (const FieldChoice& choice : field.choices) {
            choices += (choices.empty() ? "" : " ") + choice.name;
        }
        size_t hash = field.key.find('#');
        if (hash == std::string::npos) {
            out << field.key << "\t" << choices << "\n";
            continue;
        }
        int first = field.key.find('[') != std::string::npos ? 1 : 0;
        for (int n = first; n <= std::min(field.max_index, kListedEntries); ++n) {
            std::string key = field.key;
            key.replace(hash, 1, std::to_string(n));
            out << key << "\t" << choices << "\n";
        }
    }
    return kWritten;
}

}  // namespace morvane
