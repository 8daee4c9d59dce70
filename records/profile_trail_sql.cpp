#include "records/profile_trail_sql.h"

#include <cstdint>

namespace morvane {

std::string ProfileChangeColumnList() {
    std::string list;
    for (const char* column : kProfileChangeColumns) {
        list += (list.empty() ? "" : ", ") + std::string(column);
    }
    return list;
}

std::string ProfileChangeSelectList() {
    return ProfileChangeColumnList() + ", seal_seq, seal_link, seal_signature";
}

std::vector<KeyChange> StoredKeyChanges(const std::string& json) {
    std::vector<KeyChange> keys = KeyChangesFromJson(json);
    if (KeyChangesJson(keys) != json) {
        return {KeyChange{"?", json, ""}};
    }
    return keys;
}

int64_t StoredNumber(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::array<std::string, kProfileChangeColumns.size()> ProfileChangeValues(
    const ProfileChangeRow& row) {
    return {row.change_id,
            row.time_utc,
            row.station,
            row.operator_name,
            row.profile_name,
            row.previous_name,
            row.action,
            KeyChangesJson(row.keys),
            row.reason,
            row.fingerprint_before,
            row.fingerprint_after,
            row.element_after,
            row.operator_login};
}

std::string ProfileChangesTableSql(const std::string& time_check, const std::string& id) {
    return "CREATE TABLE IF NOT EXISTS profile_changes ("
           " id " +
           id +
           ","
           " change_id TEXT NOT NULL UNIQUE,"
           " time_utc TEXT NOT NULL CHECK (" +
           time_check +
           "),"
           " station TEXT NOT NULL,"
           " operator_name TEXT NOT NULL,"
           " profile_name TEXT NOT NULL,"
           " previous_name TEXT NOT NULL,"
           " action TEXT NOT NULL,"
           " keys TEXT NOT NULL,"
           " reason TEXT NOT NULL,"
           " fingerprint_before TEXT NOT NULL,"
           " fingerprint_after TEXT NOT NULL,"
           " element_after TEXT NOT NULL,"
           " operator_login TEXT NOT NULL DEFAULT '',"
           " waiting INTEGER NOT NULL DEFAULT 0,"
           " seal_seq BIGINT,"
           " seal_link TEXT,"
           " seal_signature TEXT);"
           "CREATE INDEX IF NOT EXISTS profile_changes_time ON profile_changes (time_utc, id);"
           "CREATE INDEX IF NOT EXISTS profile_changes_profile ON profile_changes"
           " (station, profile_name, id);";
}

}  // namespace morvane
