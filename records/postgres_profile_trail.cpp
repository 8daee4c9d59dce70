// The trail of profile changes on the records server.
#include <libpq-fe.h>

#include "records/postgres_record_store.h"
#include "records/profile_trail_sql.h"
#include "records/record_verify.h"

namespace morvane {

namespace {

std::string Cell(const pg_result* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<size_t>(PQgetlength(result, row, column)));
}

std::string Parameter(size_t n) {
    return "$" + std::to_string(n);
}

}  // namespace

bool PostgresRecordStore::WriteChanges(const std::vector<ProfileChangeRow>& rows,
                                       std::string& error) {
    const std::string what = "writing the trail of profile changes";
    std::string placeholders;
    const size_t n = kProfileChangeColumns.size();
    for (size_t i = 1; i <= n; ++i) {
        placeholders += (i > 1 ? ", " : "") + Parameter(i);
    }
    // Rows arrive sealed by their station (or, written before sealing, as
    // they were); a row sent twice is kept once.
    const std::string sql = "INSERT INTO profile_changes (" + ProfileChangeColumnList() +
                            ", seal_seq, seal_link, seal_signature) VALUES (" + placeholders +
                            ", NULLIF(" + Parameter(n + 1) + ", '')::bigint, NULLIF(" +
                            Parameter(n + 2) + ", ''), NULLIF(" + Parameter(n + 3) +
                            ", '')) ON CONFLICT (change_id) DO NOTHING";
    if (!Call("BEGIN", {}, what, error)) {
        return false;
    }
    for (const ProfileChangeRow& row : rows) {
        auto columns = ProfileChangeValues(row);
        std::vector<std::string> values(columns.begin(), columns.end());
        values.push_back(row.seal.seq > 0 ? std::to_string(row.seal.seq) : "");
        values.push_back(row.seal.link);
        values.push_back(row.seal.signature);
        if (!Call(sql, values, what, error)) {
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

bool PostgresRecordStore::ScanChanges(const std::string& station, SealScan which,
                                      const SealedTaker& take, std::string& error) {
    const std::string tail =
        which == SealScan::kSealed
            ? " WHERE station = $1 AND seal_seq IS NOT NULL ORDER BY seal_seq, id"
            : " WHERE station = $1 AND seal_seq IS NULL ORDER BY id";
    return ScanCursor(
        "SELECT " + ProfileChangeSelectList() + ", id FROM profile_changes" + tail, {station},
        [&take](pg_result* result, int i) {
            ProfileChangeRow row = ProfileChangeFromColumns(
                [result, i](int column) { return Cell(result, i, column); });
            return take(SealedOf(row), StoredNumber(Cell(result, i, 16)));
        },
        error);
}

}  // namespace morvane
