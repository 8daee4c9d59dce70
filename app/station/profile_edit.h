#pragma once
// One edit of config.xml as the window's editor and `morvane --edit-profile`
// make it: values typed as meanings are packed, written into the profile's
// element alone, read back, and checked by the same checks as --check-config
// and the programming sequence. Nothing is saved here.
#include <optional>
#include <string>
#include <vector>

#include "profiles/profile_document.h"

namespace morvane {

struct ProfileEdit {
    enum class Action { kEdit, kCopy, kRename, kDelete };
    Action action = Action::kEdit;
    std::string name;      // the profile edited (UTF-8)
    std::string new_name;  // the copy's or the new name (UTF-8)
    struct Value {
        std::string key;   // "Interval", "Limits/Min0"
        std::string text;  // the meaning as typed (UTF-8): "15 min"
    };
    // Entries added or removed before the values are set, one after the
    // other (each counts the entries the one before left): an entry key to
    // remove ("AlarmZones/AlarmZone[2]", "Limits/Min2"), or the group to
    // add one to ("AlarmZones/AlarmZone[#]").
    struct EntryChange {
        bool add = false;
        std::string key;
    };
    std::vector<EntryChange> entries;
    std::vector<Value> values;
    // A new password (Windows-1252), stored as its digest; empty removes it.
    std::optional<std::string> password;
};

// A fault with the key it belongs to (empty for the edit as a whole); UTF-8.
struct EditFault {
    std::string key;
    std::string text;
};

struct EditOutcome {
    std::vector<EditFault> faults;
    std::optional<size_t> profile;  // the edited profile's index (none after a delete)
};

// Adds or removes one entry of the profile; false with the reason.
bool ApplyEntryChange(ProfileDocument& document, size_t profile,
                      const ProfileEdit::EntryChange& change, std::string& error);

// Applies the edit to the document. With faults the document must not be
// saved (it may hold part of the edit).
EditOutcome ApplyProfileEdit(ProfileDocument& document, const ProfileEdit& edit);

// The faults of a profile of the document as the checks find them, each at
// its key.
std::vector<EditFault> CheckDocumentProfile(const ProfileDocument& document, size_t profile);

}  // namespace morvane
