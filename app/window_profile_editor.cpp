#include "app/window_profile_editor.h"

#include "base/windows1252.h"
#include "profiles/profile_fields.h"

namespace morvane {

namespace {

// Messages are joined from records, and records from units, without any escaping, so keys and
// values must hold neither character.
constexpr char kRecord = '\x1E';
constexpr char kUnit = '\x1F';
// Marks the password record in messages both ways and is the key its faults are reported under.
constexpr char kPasswordKey[] = "LoggerPassword";

// Keeps empty parts and always returns at least one, so callers may use front() even for an empty
// text. Two separators in a row give an empty part between them.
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

// The last group leaves the switch and shares the final return, so the function returns a title
// for any value.
const char* GroupTitle(FieldGroup group) {
    switch (group) {
        case FieldGroup::kMeasurement:
            return "Measurement";
        case FieldGroup::kAlarm:
            return "Alarm";
        case FieldGroup::kLimits:
            return "Limits and channel names";
        case FieldGroup::kProbe:
            return "Probe";
        case FieldGroup::kAlarmZones:
            return "Alarm zones";
        case FieldGroup::kSimulation:
            return "Core-temperature simulation";
        case FieldGroup::kReport:
            return "Report texts and settings";
        case FieldGroup::kFileTransfer:
            break;
    }
    return "File transfer";
}

// Both duration kinds are one kind to the form, since a split duration is shown as a single text
// with its unit.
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
    // With index 2, "#+1" becomes 3 and a lone "#" becomes 2. The longer form is tested first, or
    // "#+1" would turn into "2+1". The search goes on from the replaced spot, which now holds
    // digits and no '#', so the loop ends.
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

std::string ChoiceList(const ProfileField& field) {
    std::string list;
    for (const FieldChoice& choice : field.choices) {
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

// No faults give an empty text. A fault with an empty key concerns the whole document, not one
// field.
std::string EncodeEditorFaults(const std::vector<EditFault>& faults) {
    std::string text;
    for (const EditFault& fault : faults) {
        text += (text.empty() ? "" : std::string(1, kRecord)) + fault.key + kUnit + fault.text;
    }
    return text;
}

bool WindowProfileEditor::Open(const std::string& path, Mode mode, const std::string& name,
                               std::string& reason) {
    document_.reset();
    std::unique_ptr<ProfileDocument> document = ProfileDocument::Load(path, reason);
    if (!document) {
        return false;
    }
    std::optional<size_t> found = document->Find(name);
    if (!found) {
        reason = "config.xml holds no profile named '" + Windows1252ToUtf8(name) + "' any more";
        return false;
    }
    document_ = std::move(document);
    mode_ = mode;
    profile_ = *found;
    name_ = Windows1252ToUtf8(name);
    start_name_ = mode == Mode::kNew ? "Copy of " + name_ : name_;
    return true;
}

std::vector<std::vector<std::string>> WindowProfileEditor::FormRows() const {
    std::vector<std::vector<std::string>> rows;
    std::string reason;
    std::unique_ptr<Profile> profile = document_->ReadProfile(profile_, reason);
    const int model = profile ? ModelMask(profile->logger_type) : 0;
    for (const ProfileField& field : ProfileFields()) {
        if ((model != 0 && (field.models & model) == 0) || IsUnitKey(field.key)) {
            continue;  // the model has no such setting, or it is entered elsewhere
        }
        const size_t hash = field.key.find('#');
        const int first = field.key.find('[') != std::string::npos ? 1 : 0;
        const int last = hash == std::string::npos ? first : field.max_index;
        for (int index = first; index <= last; ++index) {
            std::string key = field.key;
            if (hash != std::string::npos) {
                key.replace(hash, 1, std::to_string(index));
            }
            std::optional<std::string> stored = document_->StoredText(profile_, key);
            // Numbered entries are offered as far as the profile has them.
            if (hash != std::string::npos && !stored) {
                continue;
            }
            std::string value;
            if (field.kind == FieldKind::kPassword) {
                value.clear();  // never shown
            } else if (key == "Name") {
                value = start_name_;
            } else if (stored) {
                std::string unit;
                if (field.kind == FieldKind::kSplitDuration) {
                    unit = document_->StoredText(profile_, field.unit_key).value_or("");
                }
                value = FieldMeaning(field, *stored, unit);
            } else if (field.kind == FieldKind::kFlag) {
                value = "0";
            }
            rows.push_back(
                {GroupTitle(field.group), key, KindName(field.kind),
                 hash == std::string::npos ? field.meaning : NumberedMeaning(field.meaning, index),
                 value, ChoiceList(field)});
        }
    }
    return rows;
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
    if (request.password) {
        if (request.password->first != request.password->second) {
            outcome.faults.push_back({kPasswordKey, "the two entries differ"});
        } else {
            std::string password;
            if (!Utf8ToWindows1252(request.password->first, password)) {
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
