#pragma once
// The profile editor of the window: the form the page shows for one profile
// of config.xml, the edits the page sends back, and their faults. Edits go
// through ApplyProfileEdit on a copy of the document read when the form
// opened, so checking while typing and saving are the same edit, and a file
// changed on disk since then is refused by the save.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/station/profile_edit.h"
#include "profiles/profile.h"
#include "profiles/profile_document.h"

namespace morvane {

// A request of the page's form, parsed (texts UTF-8).
struct EditorRequest {
    // "new", "edit", "rename", "delete", "check", "save", "cancel", "add", "remove"
    std::string command;
    // After "add" the group ("AlarmZones/AlarmZone[#]"), after "remove" the
    // entry ("AlarmZones/AlarmZone[2]").
    std::string entry;
    std::vector<ProfileEdit::Value> values;
    // The password as typed twice; set when either entry is not empty.
    std::optional<std::pair<std::string, std::string>> password;
};

// Records separated by 0x1E, the first the command (with the entry after a
// blank), the others "key 0x1F value" ("LoggerPassword 0x1F first 0x1F
// second" for the password).
EditorRequest ParseEditorMessage(const std::string& text);

// Faults as the page's showEditorFaults takes them: "key 0x1F text" records
// separated by 0x1E (UTF-8).
std::string EncodeEditorFaults(const std::vector<EditFault>& faults);

class WindowProfileEditor {
public:
    enum class Mode { kNew, kEdit };

    // Reads config.xml and opens the form on the profile named `name`
    // (Windows-1252); the layouts and language packages offered are those
    // of the file's folder. False with the reason.
    bool Open(const std::string& path, Mode mode, const std::string& name, std::string& reason);
    bool IsOpen() const { return document_ != nullptr; }
    void Close();
    // Entries were added or removed since the form opened.
    bool EntriesChanged() const { return !entries_.empty(); }
    Mode CurrentMode() const { return mode_; }
    // The name the form starts with (UTF-8): the profile's, or its copy's.
    const std::string& StartName() const { return start_name_; }

    // One row per field the profile's model has, in the order of the form,
    // for the page's addEditorField: group, key, kind, meaning, value (the
    // meaning as typed, never a code; empty for the password) and the
    // choices ("name 0x1F meaning" records separated by 0x1E). UTF-8.
    // Entries come one after the other, each after a row of kind "entry"
    // (key: the entry, value "1" when it can be removed), and each group of
    // them ends with a row of kind "add" (key: the group, value "1" while
    // one more fits, choices: why not).
    std::vector<std::vector<std::string>> FormRows() const;

    // Adds the entry or removes the one the request names ("add", "remove"),
    // on top of the changes before; the values it carries are kept for the
    // form that is filled again (renumbered past a removed entry). False
    // with the reason.
    bool ChangeEntry(const EditorRequest& request, std::string& error);
    // What the form held at the last ChangeEntry, as the page's
    // setEditorValues takes it (UTF-8), and as a request to check.
    std::string TypedValues() const;
    const EditorRequest& Typed() const { return typed_; }

    struct Outcome {
        std::vector<EditFault> faults;
        std::unique_ptr<ProfileDocument> document;  // the edited copy
        std::unique_ptr<Profile> profile;           // the edited profile, as read back
        std::string name;                           // its name (Windows-1252)
    };
    // Applies the form's values to a copy of the document read at Open.
    Outcome Apply(const EditorRequest& request) const;

private:
    // The values as the form shows them first: the document read, with the
    // entries added and removed so far.
    std::unique_ptr<ProfileDocument> base_;
    std::unique_ptr<ProfileDocument> document_;
    std::vector<ProfileEdit::EntryChange> entries_;
    EditorRequest typed_;
    std::string folder_;
    Mode mode_ = Mode::kEdit;
    size_t profile_ = 0;
    std::string name_;        // UTF-8
    std::string start_name_;  // UTF-8
};

}  // namespace morvane
