#pragma once
// Entries a profile holds a variable number of: alarm zones, entries of the
// core-temperature simulation table and channels. Adding and removing one
// goes through here for the window's form and the command line alike, so
// that an entry is always whole and the count the file keeps beside the
// simulation entries (Cts/SimulationEntries) matches them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/profile_document.h"
#include "profiles/profile_fields.h"

namespace morvane {

struct EntryGroup {
    // "AlarmZones/AlarmZone[#]" (repeated elements, counted from 1) or
    // "Limits/Min#" (numbered keys, counted from 0: the channels).
    std::string pattern;
    FieldGroup group = FieldGroup::kMeasurement;
    std::string noun;       // "alarm zone"
    std::string plural;     // "alarm zones"
    std::string count_key;  // kept equal to the number of entries; empty: none
    // Models whose entries are fewer than the key table numbers (0: none),
    // and how many they hold.
    int fewer_models = 0;
    int fewer_max = 0;
    // The fewest a profile keeps (a profile measures on one channel at least).
    int min_entries = 0;
    // Every key of a new entry with its text; "#" in a text is the entry's number.
    std::vector<std::pair<std::string, std::string>> defaults;

    bool Repeated() const { return pattern.find('[') != std::string::npos; }
    int First() const { return Repeated() ? 1 : 0; }
    // The key naming entry `number` ("AlarmZones/AlarmZone[2]", "Limits/Min2").
    std::string EntryKey(int number) const;
    // The most entries a profile of the model (a ModelMask) holds: as far
    // as the key table numbers them, 0 for a model without them.
    int MaxEntries(int model) const;
    // "KLV21 profiles hold at most 6 alarm zones".
    std::string LimitText(int model) const;
};

const std::vector<EntryGroup>& EntryGroups();

// The group a key of the key table belongs to ("AlarmZones/AlarmZone[#]/Min"
// belongs to the alarm zones), or nothing.
const EntryGroup* EntryGroupOfField(const ProfileField& field);

// The group and number of the entry `key` names or lies in:
// "AlarmZones/AlarmZone[2]" and "AlarmZones/AlarmZone[2]/Min" are zone 2,
// "Limits/Max1" is channel 1. Nothing for other keys.
const EntryGroup* FindEntry(std::string_view key, int* number = nullptr);

// The group of the entry `key` names as a whole ("AlarmZones/AlarmZone[2]",
// "Limits/Min2"; not "AlarmZones/AlarmZone[2]/Min"), or nothing.
const EntryGroup* FindWholeEntry(std::string_view key, int* number = nullptr);

// The entries the profile holds: repeated elements as many as there are,
// channels up to the first one without its Min key (as the reader reads them).
int EntryCount(const ProfileDocument& document, size_t profile, const EntryGroup& group);

// Adds an entry after the last one: a copy of the last one (keeping how it
// is laid out) with the defaults of the group, or the defaults alone. The
// count key follows. False, with the reason, beyond what the model (a
// ModelMask) holds.
bool AddEntry(ProfileDocument& document, size_t profile, const EntryGroup& group, int model,
              std::string& error);

// Removes the entry `key` names (any alarm zone or simulation entry; of the
// channels only the last, as the later ones would move to other channels).
// The count key follows.
bool RemoveEntry(ProfileDocument& document, size_t profile, std::string_view key,
                 std::string& error);

// Before `key` is set: when it lies in the entry right after the last one,
// that entry is added first (as AddEntry adds it). True when nothing needed
// adding or it was added.
bool AddEntryForKey(ProfileDocument& document, size_t profile, std::string_view key, int model,
                    std::string& error);

}  // namespace morvane
