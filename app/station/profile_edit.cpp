#include "app/station/profile_edit.h"

#include <algorithm>

#include "base/windows1252.h"
#include "profiles/profile_entries.h"
#include "profiles/profile_fields.h"
#include "profiles/profile_reader.h"
#include "programming/profile_checks.h"
#include "programming/programming_codes.h"

namespace morvane {

namespace {

const char kBlanksNotKept[] = "blanks at the ends or several in a row cannot be kept in the file";

std::string ModelName(int32_t logger_type) {
    std::string tag = LoggerModelTag(logger_type);
    return tag.size() > 2 ? tag.substr(1, tag.size() - 2) : "this model's";
}

// A name as the profiles hold it; false when Windows-1252 cannot hold it.
bool ToProfileText(const std::string& utf8, std::string& out) {
    bool complete = false;
    out = Utf8ToWindows1252(utf8, &complete);
    return complete;
}

bool CheckNewName(const ProfileDocument& document, const std::string& utf8,
                  std::vector<EditFault>& faults) {
    std::string name;
    if (utf8.empty()) {
        faults.push_back({"Name", "a profile needs a name"});
        return false;
    }
    if (!ToProfileText(utf8, name)) {
        faults.push_back({"Name", "holds a character that Windows-1252 cannot hold"});
        return false;
    }
    // Compared as the reader will read it: "Cold chain " would be a second
    // "Cold chain", and --profile would find only the first.
    if (std::optional<size_t> existing = document.FindAsRead(name)) {
        faults.push_back({"Name", "a profile named '" +
                                      Windows1252ToUtf8(document.Name(*existing)) +
                                      "' exists already (names are compared without blanks at "
                                      "the ends or several in a row)"});
        return false;
    }
    if (TextAsRead(name) != name) {
        faults.push_back({"Name", kBlanksNotKept});
        return false;
    }
    return true;
}

// The model (a ModelMask) of the profile as the document holds it now.
int ProfileModel(const ProfileDocument& document, size_t profile) {
    std::string reason;
    std::unique_ptr<Profile> read = document.ReadProfile(profile, reason);
    return read ? ModelMask(read->logger_type) : 0;
}

void ChangeEntries(ProfileDocument& document, size_t profile, const ProfileEdit& edit,
                   std::vector<EditFault>& faults) {
    for (const ProfileEdit::EntryChange& change : edit.entries) {
        std::string error;
        if (!ApplyEntryChange(document, profile, change, error)) {
            faults.push_back({change.key, error});
        }
    }
}

// Writes the typed values; keys of text fields go to `texts` to be read back.
// A key of the entry after the last adds that entry first.
void WriteValues(ProfileDocument& document, size_t profile, const ProfileEdit& edit,
                 std::vector<ProfileEdit::Value>& texts, std::vector<EditFault>& faults) {
    for (const ProfileEdit::Value& value : edit.values) {
        const ProfileField* field = FindProfileField(value.key);
        const EntryGroup* group = FindEntry(value.key);
        if (field == nullptr) {
            faults.push_back({value.key, group != nullptr
                                             ? group->LimitText(ProfileModel(document, profile))
                                             : std::string("no such key (see the manual page)")});
            continue;
        }
        std::string error;
        if (group != nullptr &&
            !AddEntryForKey(document, profile, value.key, ProfileModel(document, profile), error)) {
            faults.push_back({value.key, error});
            continue;
        }
        std::vector<FieldWrite> writes;
        if (!PackFieldValue(*field, value.key, value.text, writes, error)) {
            faults.push_back({value.key, error});
            continue;
        }
        for (const FieldWrite& write : writes) {
            if (!document.SetValue(profile, write.key, write.text, error)) {
                faults.push_back({value.key, error});
            }
        }
        if (field->kind == FieldKind::kText) {
            // Values apply in order: a later one of the key is what the file keeps.
            std::erase_if(texts, [&](const ProfileEdit::Value& v) { return v.key == value.key; });
            texts.push_back(value);
        }
    }
    if (edit.password) {
        std::string error;
        if (!document.SetValue(profile, "LoggerPassword", PasswordDigest(*edit.password), error)) {
            faults.push_back({"LoggerPassword", error});
        }
    }
}

// A flag set to 0: what a model change asks for ("ExternalSensor=0" with
// "LoggerType=klv23"), so not refused as a key of another model.
bool SwitchesOff(const ProfileField& field, const ProfileEdit::Value& value) {
    std::vector<FieldWrite> writes;
    std::string error;
    return field.kind == FieldKind::kFlag &&
           PackFieldValue(field, value.key, value.text, writes, error) && writes.size() == 1 &&
           writes[0].text == "0";
}

}  // namespace

bool ApplyEntryChange(ProfileDocument& document, size_t profile,
                      const ProfileEdit::EntryChange& change, std::string& error) {
    if (!change.add) {
        return RemoveEntry(document, profile, change.key, error);
    }
    for (const EntryGroup& group : EntryGroups()) {
        if (group.pattern == change.key) {
            return AddEntry(document, profile, group, ProfileModel(document, profile), error);
        }
    }
    error = "no group of entries";
    return false;
}

std::vector<EditFault> CheckDocumentProfile(const ProfileDocument& document, size_t profile) {
    std::vector<EditFault> faults;
    std::string reason;
    std::unique_ptr<Profile> read = document.ReadProfile(profile, reason);
    if (!read) {
        faults.push_back({"", reason});
        return faults;
    }
    if (read->name.Empty()) {
        faults.push_back({"Name", "a profile needs a name"});
    }
    for (const ProfileFault& fault : FindProfileFaultDetails(*read)) {
        faults.push_back(
            {fault.field,
             Windows1252ToUtf8(fault.text.empty() ? ProgrammingCodeText(fault.code) : fault.text)});
    }
    return faults;
}

EditOutcome ApplyProfileEdit(ProfileDocument& document, const ProfileEdit& edit) {
    EditOutcome outcome;
    std::vector<EditFault>& faults = outcome.faults;
    std::string name;
    std::optional<size_t> found;
    if (ToProfileText(edit.name, name)) {
        found = document.Find(name);
    }
    if (!found) {
        faults.push_back({"", "no profile named '" + edit.name + "'"});
        return outcome;
    }
    size_t profile = *found;
    switch (edit.action) {
        case ProfileEdit::Action::kDelete:
            if (document.Count() == 1) {
                faults.push_back({"", "the last profile cannot be deleted"});
            } else {
                document.RemoveProfile(profile);
            }
            return outcome;
        case ProfileEdit::Action::kCopy:
        case ProfileEdit::Action::kRename: {
            if (!CheckNewName(document, edit.new_name, faults)) {
                return outcome;
            }
            if (edit.action == ProfileEdit::Action::kCopy) {
                document.CopyProfile(profile);
                ++profile;
            }
            std::string error;
            if (!document.SetValue(profile, "Name", edit.new_name, error)) {
                faults.push_back({"Name", error});
                return outcome;
            }
            break;
        }
        case ProfileEdit::Action::kEdit:
            break;
    }
    outcome.profile = profile;
    std::vector<ProfileEdit::Value> texts;
    // Values that cannot be written are left out; the rest is still read
    // back and checked, so that every fault is named at once.
    ChangeEntries(document, profile, edit, faults);
    WriteValues(document, profile, edit, texts, faults);
    // A text is kept only as XML reads it back: blanks at its ends or in a
    // row would be lost.
    for (const ProfileEdit::Value& text : texts) {
        if (document.StoredText(profile, text.key).value_or("") != text.text) {
            faults.push_back({text.key, kBlanksNotKept});
        }
    }
    // A name set on an edited profile must stay unique: the list would show
    // two entries of one name, and only the first could be chosen.
    for (const ProfileEdit::Value& value : edit.values) {
        if (value.key != "Name") {
            continue;
        }
        if (document.FindAsRead(document.Name(profile), profile)) {
            faults.push_back({"Name", "another profile has this name"});
        }
    }
    std::string reason;
    std::unique_ptr<Profile> read = document.ReadProfile(profile, reason);
    if (read) {
        const int model = ModelMask(read->logger_type);
        for (const ProfileEdit::Value& value : edit.values) {
            const ProfileField* field = FindProfileField(value.key);
            const bool told = std::any_of(faults.begin(), faults.end(),
                                          [&](const EditFault& f) { return f.key == value.key; });
            if (field != nullptr && model != 0 && (field->models & model) == 0 && !told &&
                !SwitchesOff(*field, value)) {
                faults.push_back(
                    {value.key, "not used by " + ModelName(read->logger_type) + " profiles"});
            }
        }
    }
    std::vector<EditFault> checked = CheckDocumentProfile(document, profile);
    faults.insert(faults.end(), checked.begin(), checked.end());
    return outcome;
}

}  // namespace morvane
