// The trail of profile changes on the records server.
#include <libpq-fe.h>

#include "records/postgres_record_store.h"
#include "records/profile_trail_sql.h"

namespace morvane {

namespace {

std::string Cell(const pg_result* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<size_t>(PQgetlength(result, row, column)));
}

std::string Parameter(size_t n) {
    return "$" + std::to_string(n);
}

// A table made by an earlier version gains the account, whether a row waits
// and the seal (its rows stay unsealed).
constexpr const char* kServerTrailUpgrade =
    "ALTER TABLE profile_changes"
    " ADD COLUMN IF NOT EXISTS operator_login text NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS waiting integer NOT NULL DEFAULT 0,"
    " ADD COLUMN IF NOT EXISTS seal_seq bigint,"
    " ADD COLUMN IF NOT EXISTS seal_link text,"
    " ADD COLUMN IF NOT EXISTS seal_signature text;";

}  // namespace

bool PostgresRecordStore::EnsureTrailTable(std::string& error) {
    if (!trail_ready_) {
        trail_ready_ = static_cast<bool>(
            Call(ProfileChangesTableSql(kServerTrailTimeCheck, "bigserial PRIMARY KEY") +
                     kServerTrailUpgrade + kProfileChangesChainIndex,
                 {}, "creating the trail of profile changes", error));
    }
    return trail_ready_;
}

bool PostgresRecordStore::WriteChanges(const std::vector<ProfileChangeRow>& rows,
                                       std::string& error) {
    const std::string what = "writing the trail of profile changes";
    if (!EnsureTrailTable(error)) {
        return false;
    }
    std::string placeholders;
    for (size_t i = 1; i <= kProfileChangeColumns.size(); ++i) {
        placeholders += (i > 1 ? ", " : "") + Parameter(i);
    }
    const std::string sql = "INSERT INTO profile_changes (" + ProfileChangeColumnList() +
                            ") VALUES (" + placeholders + ")";
    if (!Call("BEGIN", {}, what, error)) {
        return false;
    }
    for (const ProfileChangeRow& row : rows) {
        auto values = ProfileChangeValues(row);
        if (!Call(sql, {values.begin(), values.end()}, what, error)) {
            std::string ignored;
            Call("ROLLBACK", {}, what, ignored);
            return false;
        }
    }
    return static_cast<bool>(Call("COMMIT", {}, what, error));
}

bool PostgresRecordStore::ReadChanges(const ProfileChangeQuery& query,
                                      std::vector<ProfileChangeRow>& rows, std::string& error) {
    rows.clear();
    if (!EnsureTrailTable(error)) {
        return false;
    }
    std::vector<std::string> values;
    std::string where = ProfileChangeWhere(query, Parameter, values);
    Result result = Call("SELECT " + ProfileChangeSelectList() + " FROM profile_changes" + where +
                             " ORDER BY time_utc DESC, id DESC",
                         values, "reading the trail of profile changes", error);
    if (!result) {
        return false;
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        rows.push_back(ProfileChangeFromColumns(
            [&result, i](int column) { return Cell(result.get(), i, column); }));
    }
    return true;
}

bool PostgresRecordStore::KnownProfiles(const std::string& station,
                                        std::map<std::string, KnownProfile>& known,
                                        std::string& error) {
    known.clear();
    if (!EnsureTrailTable(error)) {
        return false;
    }
    // A rename's row is the newest state of both names: the old one is gone.
    Result result = Call(
        "SELECT DISTINCT ON (name) name, fingerprint, element FROM ("
        " SELECT profile_name AS name, fingerprint_after AS fingerprint,"
        "  element_after AS element, id FROM profile_changes WHERE station = $1"
        " UNION ALL SELECT previous_name, '', '', id FROM profile_changes"
        "  WHERE station = $1 AND previous_name <> '') AS states ORDER BY name, id DESC",
        {station}, "reading the trail of profile changes", error);
    if (!result) {
        return false;
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        known[Cell(result.get(), i, 0)] =
            KnownProfile{Cell(result.get(), i, 1), Cell(result.get(), i, 2)};
    }
    return true;
}

}  // namespace morvane
