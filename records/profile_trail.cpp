#include "records/profile_trail.h"

#include <chrono>
#include <set>

#include "base/json_text.h"
#include "base/windows1252.h"
#include "profiles/profile_document.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

bool Expect(const std::string& json, size_t& at, char c) {
    if (at < json.size() && json[at] == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::string KeyChangesJson(const std::vector<KeyChange>& keys) {
    std::string json = "[";
    for (const KeyChange& change : keys) {
        json += (json.size() > 1 ? "," : "") + std::string("{\"key\":") + JsonQuote(change.key) +
                ",\"old\":" + JsonQuote(change.old_value) +
                ",\"new\":" + JsonQuote(change.new_value) + "}";
    }
    return json + "]";
}

std::string KeyChangesText(const std::vector<KeyChange>& keys, const char* arrow) {
    std::string text;
    for (const KeyChange& change : keys) {
        text += (text.empty() ? "" : "; ") + change.key + ": " +
                (change.old_value.empty() ? "(none)" : change.old_value) + " " + arrow + " " +
                (change.new_value.empty() ? "(none)" : change.new_value);
    }
    return text;
}

std::vector<KeyChange> KeyChangesFromJson(const std::string& json) {
    std::vector<KeyChange> keys;
    size_t at = 0;
    if (!Expect(json, at, '[')) {
        return {};
    }
    while (at < json.size() && json[at] != ']') {
        KeyChange change;
        std::string name;
        if (!(keys.empty() || Expect(json, at, ',')) || !Expect(json, at, '{')) {
            return {};
        }
        for (std::string* value : {&change.key, &change.old_value, &change.new_value}) {
            if ((value != &change.key && !Expect(json, at, ',')) ||
                !ReadJsonString(json, at, name) || !Expect(json, at, ':') ||
                !ReadJsonString(json, at, *value)) {
                return {};
            }
        }
        if (!Expect(json, at, '}')) {
            return {};
        }
        keys.push_back(std::move(change));
    }
    return keys;
}

std::vector<ProfileChangeRow> RowsOfDeltas(const std::vector<ProfileDelta>& deltas,
                                           const std::string& station,
                                           const std::string& operator_name,
                                           const std::string& operator_login,
                                           const std::string& reason) {
    std::vector<ProfileChangeRow> rows;
    const std::string now = UtcTimeText(std::chrono::system_clock::now());
    for (const ProfileDelta& delta : deltas) {
        ProfileChangeRow row;
        row.change_id = NewAttemptId();
        row.time_utc = now;
        row.station = station;
        row.operator_name = operator_name;
        row.operator_login = operator_login;
        row.profile_name = Windows1252ToUtf8(delta.name);
        row.previous_name = Windows1252ToUtf8(delta.previous_name);
        row.action = ProfileChangeKindText(delta.kind);
        row.keys = delta.keys;
        row.reason = reason;
        row.fingerprint_before = delta.fingerprint_before;
        row.fingerprint_after = delta.fingerprint_after;
        row.element_after = delta.element_after;
        rows.push_back(std::move(row));
    }
    return rows;
}

int RecordOutsideChanges(IProfileTrail& trail, const std::string& raw, const std::string& station,
                         std::string& error) {
    std::map<std::string, KnownProfile> known;
    if (!trail.KnownProfiles(station, known, error)) {
        return -1;
    }
    std::unique_ptr<ProfileDocument> file = ProfileDocument::FromText(raw, "", error);
    if (!file) {
        return -1;
    }
    std::vector<ProfileDelta> deltas;
    std::set<std::string> present;
    for (size_t i = 0; i < file->Count(); ++i) {
        const std::string name = Windows1252ToUtf8(file->Name(i));
        if (!present.insert(name).second) {
            continue;  // a second profile of one name: the reader takes the first
        }
        std::string_view bytes = file->ElementBytes(i);
        const std::string fingerprint = ProfileFingerprint(bytes);
        auto last = known.find(name);
        if (last != known.end() && last->second.fingerprint == fingerprint) {
            continue;
        }
        ProfileDelta delta;
        delta.kind = ProfileChangeKind::kOutside;
        delta.name = file->Name(i);
        if (last != known.end()) {
            delta.fingerprint_before = last->second.fingerprint;
            // The keys can be told only where the earlier bytes are known.
            if (!last->second.element.empty()) {
                delta.keys = DiffProfileKeys(last->second.element, true, bytes, file->Utf8());
            }
        }
        delta.fingerprint_after = fingerprint;
        delta.element_after = ElementAsUtf8(bytes, file->Utf8());
        deltas.push_back(std::move(delta));
    }
    for (const auto& [name, last] : known) {
        if (present.count(name) == 0 && !last.fingerprint.empty()) {
            ProfileDelta delta;
            delta.kind = ProfileChangeKind::kOutside;
            delta.name = Utf8ToWindows1252(name);
            delta.fingerprint_before = last.fingerprint;
            delta.keys = DiffProfileKeys(last.element, true, "", true);
            deltas.push_back(std::move(delta));
        }
    }
    if (deltas.empty()) {
        return 0;
    }
    if (!trail.WriteChanges(RowsOfDeltas(deltas, station, "", "", ""), error)) {
        return -1;
    }
    return static_cast<int>(deltas.size());
}

}  // namespace morvane
