#pragma once
// The table of the trail of profile changes, as both stores make it, and the
// order of its columns in statements (the fields of ProfileChangeRow).
#include <array>
#include <cstdint>
#include <string>

#include "records/name_match.h"
#include "records/profile_trail.h"

namespace morvane {

inline constexpr std::array<const char*, 13> kProfileChangeColumns = {
    "change_id",         "time_utc",      "station",       "operator_name", "profile_name",
    "previous_name",     "action",        "keys",          "reason",        "fingerprint_before",
    "fingerprint_after", "element_after", "operator_login"};

// "change_id, time_utc, ...".
std::string ProfileChangeColumnList();
// The columns and then the seal's, as a listing reads a row.
std::string ProfileChangeSelectList();
// Stored keys that KeyChangesJson would not write again as they are (not its
// JSON, or more than it) are kept whole, under a key name no profile has, so
// that the seal sees the change.
std::vector<KeyChange> StoredKeyChanges(const std::string& json);
int64_t StoredNumber(const std::string& text);
// The row's fields in the order of kProfileChangeColumns.
std::array<std::string, kProfileChangeColumns.size()> ProfileChangeValues(
    const ProfileChangeRow& row);
// A row from the columns of ProfileChangeSelectList, `column(i)` the text of the i-th.
template <typename Column>
ProfileChangeRow ProfileChangeFromColumns(Column column) {
    ProfileChangeRow row;
    row.change_id = column(0);
    row.time_utc = column(1);
    row.station = column(2);
    row.operator_name = column(3);
    row.profile_name = column(4);
    row.previous_name = column(5);
    row.action = column(6);
    row.keys = StoredKeyChanges(column(7));
    row.reason = column(8);
    row.fingerprint_before = column(9);
    row.fingerprint_after = column(10);
    row.element_after = column(11);
    row.operator_login = column(12);
    row.seal.seq = StoredNumber(column(13));
    row.seal.link = column(14);
    row.seal.signature = column(15);
    return row;
}

// The server's CHECK of time_utc: the trail's times are kept as the record
// writes them ("...T10:00:00.000Z"), which sort as text.
inline constexpr const char* kServerTrailTimeCheck =
    "time_utc ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$'";

// CREATE TABLE IF NOT EXISTS with its indexes; `time_check` is the store's
// CHECK for time_utc, `id` the type of the row number column. Beside the
// row's columns: whether it waits to be sent to the records server, and its seal.
std::string ProfileChangesTableSql(const std::string& time_check,
                                   const std::string& id = "INTEGER PRIMARY KEY AUTOINCREMENT");

// The index of the chains, made after a table of an earlier version has
// gained the seal's columns.
inline constexpr const char* kProfileChangesChainIndex =
    "CREATE INDEX IF NOT EXISTS profile_changes_chain ON profile_changes (station, seal_seq, id);";

// The WHERE of a listing (empty when nothing filters) and its values, in
// order; `placeholder(n)` writes the store's n-th parameter (from 1).
template <typename Placeholder>
std::string ProfileChangeWhere(const ProfileChangeQuery& query, Placeholder placeholder,
                               std::vector<std::string>& values) {
    std::string where;
    auto add = [&](const std::string& condition, const std::string& value) {
        values.push_back(value);
        where += (where.empty() ? " WHERE " : " AND ") + condition;
    };
    if (!query.since_utc.empty()) {
        add("time_utc >= " + placeholder(values.size() + 1), query.since_utc);
    }
    if (!query.until_utc.empty()) {
        add("time_utc < " + placeholder(values.size() + 1), query.until_utc);
    }
    if (!query.profile.empty()) {
        std::string p = placeholder(values.size() + 1);
        add("(profile_name = " + p + " OR previous_name = " + p + ")", query.profile);
    }
    if (!query.profile_contains.empty()) {
        auto parameter = [&](const std::string& value) {
            values.push_back(value);
            return placeholder(values.size());
        };
        std::string holds =
            "(" + NameContainsSql("profile_name", query.profile_contains, parameter) + " OR " +
            NameContainsSql("previous_name", query.profile_contains, parameter) + ")";
        where += (where.empty() ? " WHERE " : " AND ") + holds;
    }
    return where;
}

}  // namespace morvane
