/*
 * Adds, removes and counts the numbered entries of a profile: alarm zones, simulation entries and
 * channels. A table of groups describes each kind by a key pattern, in which '#' stands for the
 * number, and by default values. The first two kinds are repeated elements addressed by "[N]",
 * while a channel is a set of sibling keys sharing a number suffix, so most functions branch on
 * Repeated(). Keys are matched to a group first, then the limit for the model is checked, and the
 * edits go through ProfileDocument, with any stored count rewritten last.
 */
#include "profiles/profile_entries.h"

#include <charconv>

#include "base/protocol_constants.h"
#include "profiles/profile.h"

namespace morvane {

namespace {

// Replaces each '#', so "Limits/Min#" with 2 gives "Limits/Min2". Searching on from the same
// position ends, because the digits put there hold no '#'. Text without '#' comes back unchanged.
std::string Numbered(std::string text, int number) {
    for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
        text.replace(at, 1, std::to_string(number));
    }
    return text;
}

std::vector<EntryGroup> BuildGroups() {
    std::vector<EntryGroup> groups;
    EntryGroup zones;
    zones.pattern = "AlarmZones/AlarmZone[#]";
    zones.group = FieldGroup::kAlarmZones;
    zones.noun = "alarm zone";
    zones.plural = "alarm zones";
    // A new zone bounds nothing (32768 and 32767 are "no bound") until set.
    zones.defaults = {{"Zone", "#"},    {"MaxExceedings", "0"}, {"Delay", "0"}, {"Leds", "0"},
                      {"Max", "32767"}, {"Min", "32768"},       {"Event", "0"}};
    groups.push_back(zones);

    EntryGroup simulation;
    simulation.pattern = "Cts/SimulationEntry[#]";
    simulation.group = FieldGroup::kSimulation;
    simulation.noun = "simulation entry";
    simulation.plural = "simulation entries";
    // The profile stores this group's size in a key of its own, which KeepCount rewrites after
    // entries are added or removed.
    simulation.count_key = "Cts/SimulationEntries";
    simulation.defaults = {{"Display", ""},
                           {"SimulationCoeffient", "0"},
                           {"SimulationOffset", "0"},
                           {"MinTemp", "0"},
                           {"MaxTemp", "0"}};
    groups.push_back(simulation);

    EntryGroup channels;
    channels.pattern = "Limits/Min#";
    channels.group = FieldGroup::kLimits;
    channels.noun = "channel";
    channels.plural = "channels";
    // KLV23 takes no probe: it measures on its internal channel alone.
    channels.fewer_models = kModelKlv23;
    channels.fewer_max = 1;
    channels.min_entries = 1;
    // The order matters: AddEntry places a new channel's keys in this sequence, and FindEntry
    // accepts any of these names for a channel.
    channels.defaults = {{"Min#", "0.0"}, {"Max#", "0.0"}, {"ChannelName#", ""}};
    groups.push_back(channels);
    return groups;
}

// "KLV21" for a model mask.
std::string ModelText(int model) {
    // Only a mask of exactly one model matches; 0 or a combination falls through to "these", which
    // still reads properly in LimitText.
    for (int32_t type : {kLoggerTypeKlv20, kLoggerTypeKlv21, kLoggerTypeKlv23}) {
        if (ModelMask(type) == model) {
            const std::string tag = LoggerModelTag(type);  // "(KLV21)"
            return tag.substr(1, tag.size() - 2);
        }
    }
    return "these";
}

// The parent path of a group's keys ("AlarmZones", "Limits").
std::string_view ParentOf(const EntryGroup& group) {
    // The view points into the group's pattern, so it must not outlive the group.
    return std::string_view(group.pattern).substr(0, group.pattern.find('/'));
}

// A key of entry `number`: below the element of a repeated entry
// ("AlarmZones/AlarmZone[2]/Min"), beside the others for a channel ("Limits/Min2").
std::string KeyOf(const EntryGroup& group, int number, const std::string& child) {
    if (group.Repeated()) {
        return group.EntryKey(number) + "/" + child;
    }
    return std::string(ParentOf(group)) + "/" + Numbered(child, number);
}

// Sets the count key to the number of entries, where the group keeps one.
bool KeepCount(ProfileDocument& document, size_t profile, const EntryGroup& group,
               std::string& error) {
    // Counts the entries in the document as it now stands, so it must run after the edit and not
    // before.
    if (group.count_key.empty()) {
        return true;
    }
    return document.SetValue(profile, group.count_key,
                             std::to_string(EntryCount(document, profile, group)), error);
}

// The number in "Name[3]" or "Min3" after `head`, with nothing after it but `tail_from`.
bool NumberAfter(std::string_view key, std::string_view head, int& number, size_t& end) {
    if (!key.starts_with(head)) {
        return false;
    }
    const char* first = key.data() + head.size();
    auto [stop, ec] = std::from_chars(first, key.data() + key.size(), number);
    // Leading zeros are refused, so "Min02" is no second spelling of "Min2", while a plain "0"
    // passes.
    if (ec != std::errc() || stop == first || (*first == '0' && stop - first > 1)) {
        return false;
    }
    end = static_cast<size_t>(stop - key.data());
    return true;
}

}  // namespace

std::string EntryGroup::EntryKey(int number) const {
    return Numbered(pattern, number);
}

// Takes the limit from the key table: the first field belonging to this group decides, and its
// highest index is turned into a count. Indices 0 to 3 give 3 - 0 + 1 = 4. A model the field does
// not apply to gets 0.
int EntryGroup::MaxEntries(int model) const {
    // An unknown model skips the fewer_models test, so the lower limit of particular models is not
    // imposed on it.
    if (model == 0) {
        model = kModelAll;  // an unknown model: as the key table numbers them
    } else if ((fewer_models & model) != 0) {
        return fewer_max;
    }
    for (const ProfileField& field : ProfileFields()) {
        // Compares addresses, so this works only on the groups held by EntryGroups(); a copied
        // group would find no field and report 0.
        if (EntryGroupOfField(field) == this) {
            return (field.models & model) != 0 ? field.max_index - First() + 1 : 0;
        }
    }
    return 0;
}

std::string EntryGroup::LimitText(int model) const {
    const int max = MaxEntries(model);
    const std::string profiles = ModelText(model) + " profiles ";
    return max == 0 ? profiles + "have no " + plural
                    : profiles + "hold at most " + std::to_string(max) + " " +
                          (max == 1 ? noun : plural);
}

const std::vector<EntryGroup>& EntryGroups() {
    // Built once on the first call and never changed, so pointers to its groups stay valid and can
    // be compared.
    static const std::vector<EntryGroup> kGroups = BuildGroups();
    return kGroups;
}

const EntryGroup* EntryGroupOfField(const ProfileField& field) {
    // A key without '#' belongs to no single entry, even if its field group matches one in the
    // table.
    if (field.key.find('#') == std::string::npos) {
        return nullptr;
    }
    for (const EntryGroup& group : EntryGroups()) {
        if (group.group == field.group) {
            return &group;
        }
    }
    return nullptr;
}

// Recognises a key by its form alone and does not check that a document holds the entry. The
// number is written only on a match.
const EntryGroup* FindEntry(std::string_view key, int* number) {
    for (const EntryGroup& group : EntryGroups()) {
        int n = 0;
        size_t end = 0;
        if (group.Repeated()) {
            const std::string head = group.pattern.substr(0, group.pattern.find('#'));
            // After the number must come ']' and then either the end or a '/':
            // "AlarmZones/AlarmZone[2]" and "AlarmZones/AlarmZone[2]/Min" match,
            // "AlarmZones/AlarmZone[2]x" does not.
            if (!NumberAfter(key, head, n, end) || end >= key.size() || key[end] != ']' ||
                (end + 1 != key.size() && key[end + 1] != '/') || n < 1) {
                continue;
            }
        } else {
            // A channel is named by any of its keys: Limits/Min2, Max2, ChannelName2.
            bool found = false;
            for (const auto& [child, text] : group.defaults) {
                const std::string head =
                    std::string(ParentOf(group)) + "/" + child.substr(0, child.find('#'));
                if (NumberAfter(key, head, n, end) && end == key.size()) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                continue;
            }
        }
        if (number != nullptr) {
            *number = n;
        }
        return &group;
    }
    return nullptr;
}

// Refuses a key inside a repeated entry, such as "AlarmZones/AlarmZone[2]/Min", so that removing
// by such a key cannot take the whole zone. For a channel any of its keys stands for the whole.
const EntryGroup* FindWholeEntry(std::string_view key, int* number) {
    int n = 0;
    const EntryGroup* group = FindEntry(key, &n);
    if (group != nullptr && group->Repeated() && key != group->EntryKey(n)) {
        return nullptr;
    }
    if (number != nullptr) {
        *number = n;
    }
    return group;
}

int EntryCount(const ProfileDocument& document, size_t profile, const EntryGroup& group) {
    if (group.Repeated()) {
        // Cuts the pattern at '[', giving "AlarmZones/AlarmZone", the form CountKeys expects.
        return static_cast<int>(
            document.CountKeys(profile, group.pattern.substr(0, group.pattern.find('['))));
    }
    int count = 0;
    // Channels count from 0 and are probed by their Min key: Min0 and Min1 present but Min2 absent
    // makes 2. The first gap ends the count, and an empty Min still counts.
    while (document.StoredText(profile, group.EntryKey(count))) {
        ++count;
    }
    return count;
}

bool AddEntry(ProfileDocument& document, size_t profile, const EntryGroup& group, int model,
              std::string& error) {
    const int count = EntryCount(document, profile, group);
    const int max = group.MaxEntries(model);
    if (count >= max) {
        error = group.LimitText(model);
        return false;
    }
    // The next free number: two zones counted from 1 make the new one AlarmZone[3].
    const int number = group.First() + count;
    if (group.Repeated() && count > 0) {
        // The new entry is laid out as the one before it.
        if (!document.CopyKeyAfter(profile, group.EntryKey(number - 1), error)) {
            return false;
        }
    } else if (!group.Repeated() && count > 0) {
        // The channel's keys follow those of the channel before it.
        std::string after;
        // Ends with the last key, in the order of the defaults, that the previous channel has. It
        // cannot stay empty, because that channel was counted by its Min key.
        for (const auto& [child, text] : group.defaults) {
            if (document.StoredText(profile, KeyOf(group, number - 1, child))) {
                after = KeyOf(group, number - 1, child);
            }
        }
        // Each insertion lands directly after the same key, so going backwards leaves Min, Max and
        // ChannelName in forward order.
        for (auto it = group.defaults.rbegin(); it != group.defaults.rend(); ++it) {
            if (!document.InsertKeyAfter(profile, after, Numbered(it->first, number),
                                         Numbered(it->second, number), error)) {
                return false;
            }
        }
    }
    // A copy's values, or an entry made from nothing (keys added where missing).
    for (const auto& [child, text] : group.defaults) {
        if (!document.SetValue(profile, KeyOf(group, number, child), Numbered(text, number),
                               error)) {
            return false;
        }
    }
    return KeepCount(document, profile, group, error);
}

bool RemoveEntry(ProfileDocument& document, size_t profile, std::string_view key,
                 std::string& error) {
    int number = 0;
    const EntryGroup* group = FindWholeEntry(key, &number);
    if (group == nullptr) {
        error = "names no alarm zone, simulation entry or channel";
        return false;
    }
    const int count = EntryCount(document, profile, *group);
    const int last = group->First() + count - 1;
    if (number > last) {
        error = "the profile has no " + group->noun + " " + std::to_string(number);
        return false;
    }
    // A repeated entry may be removed from the middle, since those after it close up and are
    // renumbered by position.
    if (group->Repeated()) {
        if (!document.RemoveKey(profile, group->EntryKey(number), error)) {
            return false;
        }
        return KeepCount(document, profile, *group, error);
    }
    // Channel numbers are part of the key names and do not close up, so a removal from the middle
    // would also leave a gap that ends EntryCount early.
    if (number != last) {
        error = "only the last channel (" + std::to_string(last) +
                ") can be removed: the later ones would measure other channels";
        return false;
    }
    if (count <= group->min_entries) {
        error = "a profile keeps one channel at least";
        return false;
    }
    for (const auto& [child, text] : group->defaults) {
        const std::string child_key = KeyOf(*group, number, child);
        // A channel may lack some of its keys; they are skipped, because RemoveKey reports an
        // absent key as a failure.
        if (document.StoredText(profile, child_key) &&
            !document.RemoveKey(profile, child_key, error)) {
            return false;
        }
    }
    return KeepCount(document, profile, *group, error);
}

// Prepares for setting a value in an entry that does not exist yet. With two zones,
// "AlarmZones/AlarmZone[3]/Min" adds a full third zone with its defaults, while a key in zone 2
// changes nothing. False means that the entry was due but could not be added.
bool AddEntryForKey(ProfileDocument& document, size_t profile, std::string_view key, int model,
                    std::string& error) {
    int number = 0;
    const EntryGroup* group = FindEntry(key, &number);
    if (group == nullptr || number != group->First() + EntryCount(document, profile, *group)) {
        return true;  // not an entry's key, or not the next entry's
    }
    return AddEntry(document, profile, *group, model, error);
}

}  // namespace morvane
