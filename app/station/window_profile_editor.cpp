#include "app/station/window_profile_editor.h"

#include <algorithm>
#include <cctype>

#include "base/windows1252.h"
#include "profiles/profile_entries.h"
#include "profiles/profile_fields.h"
#include "programming/profile_checks.h"

namespace morvane {

namespace {

constexpr char kRecord = '\x1E';
constexpr char kUnit = '\x1F';
constexpr char kPasswordKey[] = "LoggerPassword";

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

const char* GroupTitle(FieldGroup group) {
    return FieldGroupTitle(group);  // the key table's titles, as the manual page has them
}

const char* KindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::kText:
            return "text";
        case FieldKind::kFlag:
            return "flag";
        case FieldKind::kChoice:
            return "choice";
        case FieldKind::kInteger:
            return "integer";
        case FieldKind::kDecimal:
            return "decimal";
        case FieldKind::kDuration:
        case FieldKind::kSplitDuration:
            return "duration";
        case FieldKind::kTime:
            return "time";
        case FieldKind::kPassword:
            break;
    }
    return "password";
}

// The meaning with '#' replaced by the entry's number ("#+1": the channel's).
std::string NumberedMeaning(std::string meaning, int index) {
    for (size_t at = meaning.find('#'); at != std::string::npos; at = meaning.find('#', at)) {
        if (meaning.compare(at, 3, "#+1") == 0) {
            meaning.replace(at, 3, std::to_string(index + 1));
        } else {
            meaning.replace(at, 1, std::to_string(index));
        }
    }
    return meaning;
}

// A unit key is entered with its split duration ("MaxMeasTimeType" with
// "MaxMeasTime"), not on its own.
bool IsUnitKey(const std::string& key) {
    for (const ProfileField& field : ProfileFields()) {
        if (field.unit_key == key) {
            return true;
        }
    }
    return false;
}

std::string ChoiceText(const std::vector<FieldChoice>& choices) {
    std::string list;
    for (const FieldChoice& choice : choices) {
        list +=
            (list.empty() ? "" : std::string(1, kRecord)) + choice.name + kUnit + choice.meaning;
    }
    return list;
}

}  // namespace

EditorRequest ParseEditorMessage(const std::string& text) {
    EditorRequest request;
    std::vector<std::string> records = Split(text, kRecord);
    request.command = records.front();
    if (size_t blank = request.command.find(' '); blank != std::string::npos) {
        request.entry = request.command.substr(blank + 1);
        request.command.resize(blank);
    }
    for (size_t i = 1; i < records.size(); ++i) {
        std::vector<std::string> parts = Split(records[i], kUnit);
        if (parts.size() == 3 && parts[0] == kPasswordKey) {
            request.password.emplace(parts[1], parts[2]);
        } else if (parts.size() == 2 && !parts[0].empty()) {
            request.values.push_back({parts[0], parts[1]});
        }
    }
    return request;
}

std::string EncodeEditorFaults(const std::vector<EditFault>& faults) {
    std::string text;
    for (const EditFault& fault : faults) {
        text += (text.empty() ? "" : std::string(1, kRecord)) + fault.key + kUnit + fault.text;
    }
    return text;
}

bool WindowProfileEditor::Open(const std::string& path, Mode mode, const std::string& name,
                               std::string& reason) {
    Close();
    std::unique_ptr<ProfileDocument> document = ProfileDocument::Load(path, reason);
    if (!document) {
        return false;
    }
    std::optional<size_t> found = document->Find(name);
    if (!found) {
        reason = "config.xml holds no profile named '" + Windows1252ToUtf8(name) + "' any more";
        return false;
    }
    base_ = ProfileDocument::FromText(document->Text(), document->Path(), reason);
    if (!base_) {
        return false;
    }
    document_ = std::move(document);
    mode_ = mode;
    profile_ = *found;
    name_ = Windows1252ToUtf8(name);
    start_name_ = mode == Mode::kNew ? "Copy of " + name_ : name_;
    const size_t slash = path.rfind('/');
    folder_ = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return true;
}

void WindowProfileEditor::Close() {
    document_.reset();
    base_.reset();
    entries_.clear();
    typed_ = EditorRequest{};
}

namespace {

// The layouts and languages the folder's files provide, as choices; the
// profile's own when no file provides it, marked so.
std::vector<FieldChoice> FolderChoices(const ProfileField& field, const std::string& value,
                                       const FolderResources& found) {
    std::vector<FieldChoice> choices;
    auto add = [&choices](std::string name, std::string meaning) {
        for (const FieldChoice& choice : choices) {
            if (choice.name == name) {
                return;
            }
        }
        choices.push_back({0, std::move(name), std::move(meaning)});
    };
    const char* const unreadable = " (its file cannot be read)";
    if (field.key == "Layout") {
        add("", "no layout");
        for (const FoundLayout& layout : found.layouts) {
            add(layout.name, layout.name + (layout.readable ? "" : unreadable));
        }
        add(value, value + " (missing: no layout file provides it)");
        return choices;
    }
    add(field.choices.front().name, field.choices.front().meaning);  // none
    for (const FoundLanguage& package : found.languages) {
        for (const FieldChoice& choice : field.choices) {
            if (choice.code == package.language && choice.code != 0) {
                add(choice.name, choice.meaning + (package.readable ? "" : unreadable));
            }
        }
    }
    std::string meaning = value;
    for (const FieldChoice& choice : field.choices) {
        meaning = choice.name == value ? choice.meaning : meaning;
    }
    add(value, meaning + " (missing: no language package provides it)");
    return choices;
}

std::string Capitalised(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

std::vector<std::vector<std::string>> WindowProfileEditor::FormRows() const {
    std::vector<std::vector<std::string>> rows;
    const ProfileDocument& document = *base_;
    std::string reason;
    std::unique_ptr<Profile> profile = document.ReadProfile(profile_, reason);
    const int model = profile ? ModelMask(profile->logger_type) : 0;
    const FolderResources found = FindFolderResources(folder_);
    auto shown = [model](const ProfileField& field) {
        return (model == 0 || (field.models & model) != 0) && !IsUnitKey(field.key);
    };
    // One field under its key ('#' replaced by `index`).
    auto add_row = [&](const ProfileField& field, int index) {
        std::string key = field.key;
        const size_t hash = key.find('#');
        if (hash != std::string::npos) {
            key.replace(hash, 1, std::to_string(index));
        }
        std::optional<std::string> stored = document.StoredText(profile_, key);
        std::string value;
        if (field.kind == FieldKind::kPassword) {
            value.clear();  // never shown
        } else if (key == "Name") {
            value = start_name_;
        } else if (stored) {
            std::string unit;
            if (field.kind == FieldKind::kSplitDuration) {
                unit = document.StoredText(profile_, field.unit_key).value_or("");
            }
            value = FieldMeaning(field, *stored, unit);
        } else if (field.kind == FieldKind::kFlag) {
            value = "0";
        }
        std::string kind = KindName(field.kind);
        std::string choices = ChoiceText(field.choices);
        if (key == "Layout" || key == "Language") {
            kind = "choice";
            choices = ChoiceText(FolderChoices(field, value, found));
        }
        rows.push_back(
            {GroupTitle(field.group), key, kind,
             hash == std::string::npos ? field.meaning : NumberedMeaning(field.meaning, index),
             value, choices});
    };
    std::vector<const EntryGroup*> listed;
    for (const ProfileField& field : ProfileFields()) {
        if (!shown(field)) {
            continue;  // the model has no such setting, or it is entered elsewhere
        }
        const EntryGroup* group = EntryGroupOfField(field);
        if (group == nullptr) {
            add_row(field, 0);
            continue;
        }
        if (std::find(listed.begin(), listed.end(), group) != listed.end()) {
            continue;
        }
        // The group's entries one after the other, then its Add button.
        listed.push_back(group);
        const int count = EntryCount(document, profile_, *group);
        const int first = group->First();
        const std::string title = GroupTitle(group->group);
        for (int n = first; n < first + count; ++n) {
            const bool removable =
                group->Repeated() || (n == first + count - 1 && count > group->min_entries);
            rows.push_back({title, group->EntryKey(n), "entry",
                            Capitalised(group->noun) + " " + std::to_string(n + 1 - first),
                            removable ? "1" : "0", ""});
            for (const ProfileField& member : ProfileFields()) {
                if (EntryGroupOfField(member) == group && shown(member)) {
                    add_row(member, n);
                }
            }
        }
        const bool room = count < group->MaxEntries(model);
        const char* article = group->noun.find_first_of("aeiou") == 0 ? "an " : "a ";
        rows.push_back({title, group->pattern, "add", "Add " + (article + group->noun),
                        room ? "1" : "0", room ? "" : group->LimitText(model)});
    }
    return rows;
}

bool WindowProfileEditor::ChangeEntry(const EditorRequest& request, std::string& error) {
    ProfileEdit::EntryChange change{request.command == "add", request.entry};
    std::unique_ptr<ProfileDocument> trial =
        ProfileDocument::FromText(base_->Text(), base_->Path(), error);
    if (!trial || !ApplyEntryChange(*trial, profile_, change, error)) {
        return false;
    }
    base_ = std::move(trial);
    entries_.push_back(change);
    typed_ = request;
    typed_.values.clear();
    int removed = 0;
    const EntryGroup* group = change.add ? nullptr : FindWholeEntry(change.key, &removed);
    for (const ProfileEdit::Value& value : request.values) {
        int number = 0;
        if (group == nullptr || FindEntry(value.key, &number) != group || number < removed) {
            typed_.values.push_back(value);
        } else if (number > removed && group->Repeated()) {
            // The entries after the removed one move up by one.
            const std::string old_head = group->EntryKey(number);
            typed_.values.push_back(
                {group->EntryKey(number - 1) + value.key.substr(old_head.size()), value.text});
        }
    }
    return true;
}

std::string WindowProfileEditor::TypedValues() const {
    std::string text;
    for (const ProfileEdit::Value& value : typed_.values) {
        text += (text.empty() ? "" : std::string(1, kRecord)) + value.key + kUnit + value.text;
    }
    if (typed_.password) {
        text += (text.empty() ? "" : std::string(1, kRecord)) + kPasswordKey + kUnit +
                typed_.password->first + kUnit + typed_.password->second;
    }
    return text;
}

WindowProfileEditor::Outcome WindowProfileEditor::Apply(const EditorRequest& request) const {
    Outcome outcome;
    std::string reason;
    outcome.document = ProfileDocument::FromText(document_->Text(), document_->Path(), reason);
    if (!outcome.document) {
        outcome.faults.push_back({"", reason});
        return outcome;
    }
    ProfileEdit edit;
    edit.name = name_;
    if (mode_ == Mode::kNew) {
        // The copy is made under the name in the form (which the page always sends).
        edit.action = ProfileEdit::Action::kCopy;
        edit.new_name = start_name_;
        for (const ProfileEdit::Value& value : request.values) {
            if (value.key == "Name") {
                edit.new_name = value.text;
            } else {
                edit.values.push_back(value);
            }
        }
    } else {
        edit.values = request.values;
    }
    edit.entries = entries_;
    if (request.password) {
        if (request.password->first != request.password->second) {
            outcome.faults.push_back({kPasswordKey, "the two entries differ"});
        } else {
            bool complete = false;
            std::string password = Utf8ToWindows1252(request.password->first, &complete);
            if (!complete) {
                outcome.faults.push_back(
                    {kPasswordKey, "holds a character that Windows-1252 cannot hold"});
            } else {
                edit.password = password;
            }
        }
    }
    EditOutcome applied = ApplyProfileEdit(*outcome.document, edit);
    outcome.faults.insert(outcome.faults.end(), applied.faults.begin(), applied.faults.end());
    if (applied.profile) {
        outcome.profile = outcome.document->ReadProfile(*applied.profile, reason);
        outcome.name = outcome.document->Name(*applied.profile);
    }
    return outcome;
}

}  // namespace morvane
