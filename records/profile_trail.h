#pragma once
// The trail of profile changes: one row per profile changed by a save (the
// window's editor, --edit-profile) or found changed outside Morvane. It is
// kept in the programming record's store, in a table of its own
// (profile_changes), and rows are only ever added, each sealed as it is
// written (a row is final when it is made).
#include <map>
#include <string>
#include <vector>

#include "profiles/profile_changes.h"
#include "records/programming_record.h"

namespace morvane {

// A row of the trail, in the order of its fields. All texts are UTF-8.
struct ProfileChangeRow {
    std::string change_id;  // unique: 32 lower-case hex digits
    std::string time_utc;   // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string station;
    std::string operator_name;  // empty for a change made outside Morvane
    // The account that saved; empty for a typed name or a change made outside Morvane.
    std::string operator_login;
    std::string profile_name;     // the newer name
    std::string previous_name;    // a rename's old name, else empty
    std::string action;           // ProfileChangeKindText
    std::vector<KeyChange> keys;  // stored as one JSON array (KeyChangesJson)
    std::string reason;
    std::string fingerprint_before;  // empty: the profile was not known
    std::string fingerprint_after;   // empty: the profile is gone
    std::string element_after;       // the element as saved (as UTF-8), for a later diff
    RowSeal seal;                    // sealed as it is written (row_seal.h)
};

// The keys as stored: [{"key":..,"old":..,"new":..},...].
std::string KeyChangesJson(const std::vector<KeyChange>& keys);
// Back from KeyChangesJson's text; nothing from text it did not write.
std::vector<KeyChange> KeyChangesFromJson(const std::string& json);

// The keys for people: "Key: old ARROW new" each, "; " between them, an
// absent value as "(none)".
std::string KeyChangesText(const std::vector<KeyChange>& keys, const char* arrow);

// Which rows a listing wants; empty fields do not filter.
struct ProfileChangeQuery {
    std::string since_utc;  // time_utc >= since
    std::string until_utc;  // time_utc < until
    std::string profile;    // the profile's name or its previous name
    // Part of the profile's name or its previous name, ignoring case
    // (name_match.h).
    std::string profile_contains;
};

// The last state the trail knows of a profile: its fingerprint and bytes
// after the newest row naming it (empty when that row removed or renamed it).
struct KnownProfile {
    std::string fingerprint;
    std::string element;
};

class IProfileTrail {
public:
    virtual ~IProfileTrail() = default;
    // Adds the rows in one transaction (a save's rows stand or fall
    // together). False with the reason in error.
    virtual bool WriteChanges(const std::vector<ProfileChangeRow>& rows, std::string& error) = 0;
    // The rows that match, newest first.
    virtual bool ReadChanges(const ProfileChangeQuery& query, std::vector<ProfileChangeRow>& rows,
                             std::string& error) = 0;
    // Each profile name's last known state, by name, for this station.
    virtual bool KnownProfiles(const std::string& station,
                               std::map<std::string, KnownProfile>& known, std::string& error) = 0;
};

// The rows of a save at `station` by `operator_name` signed in as
// `operator_login` (Windows-1252 names of the deltas become UTF-8 here), each
// with a new change id and the time now.
std::vector<ProfileChangeRow> RowsOfDeltas(const std::vector<ProfileDelta>& deltas,
                                           const std::string& station,
                                           const std::string& operator_name,
                                           const std::string& operator_login,
                                           const std::string& reason);

// The profiles of config.xml (`raw`) that differ from what the trail last
// recorded at `station`, or that it does not know, and those it knows that
// are gone, each recorded once as "changed outside Morvane". The number of
// rows written; -1 with the reason in error.
int RecordOutsideChanges(IProfileTrail& trail, const std::string& raw, const std::string& station,
                         std::string& error);

}  // namespace morvane
