// The trail of profile changes in the station's SQLite file.
#include <sqlite3.h>

#include <array>
#include <set>
#include <utility>

#include "records/profile_trail_sql.h"
#include "records/record_verify.h"
#include "records/row_seal.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

std::string Describe(sqlite3* db, const std::string& what) {
    return what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

std::string Text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         sqlite3_column_bytes(statement, column))
                           : std::string();
}

// Runs `sql` with the texts bound in order, handing each row over.
template <typename Take>
bool Run(sqlite3* db, const std::string& sql, const std::vector<std::string>& values,
         const std::string& what, Take take, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        error = Describe(db, what);
        return false;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                          static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        take(statement);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        error = Describe(db, what);
        return false;
    }
    return true;
}

std::string TimeCheck() {
    return "strftime('%Y-%m-%dT%H:%M:%fZ', julianday(time_utc)) IS time_utc";
}

// Columns a table of an earlier version lacks, as they are added to it.
constexpr std::array<std::pair<const char*, const char*>, 5> kAddedTrailColumns = {{
    {"operator_login", "TEXT NOT NULL DEFAULT ''"},
    {"waiting", "INTEGER NOT NULL DEFAULT 0"},
    {"seal_seq", "BIGINT"},
    {"seal_link", "TEXT"},
    {"seal_signature", "TEXT"},
}};

}  // namespace

bool SqliteTrailSchemaSql(sqlite3* db, std::string& sql, std::string& error) {
    std::set<std::string> columns;
    if (!Run(
            db, "PRAGMA table_info(profile_changes)", {}, "reading the trail's table",
            [&columns](sqlite3_stmt* statement) { columns.insert(Text(statement, 1)); }, error)) {
        return false;
    }
    sql = ProfileChangesTableSql(TimeCheck());
    for (const auto& [column, type] : kAddedTrailColumns) {
        if (!columns.empty() && columns.count(column) == 0) {
            sql +=
                std::string("ALTER TABLE profile_changes ADD COLUMN ") + column + " " + type + ";";
        }
    }
    // Rows are only ever added: whether a row waits for the server is all
    // that changes.
    std::string changed = "NEW.id IS NOT OLD.id";
    for (const char* column : kProfileChangeColumns) {
        changed += std::string(" OR NEW.") + column + " IS NOT OLD." + column;
    }
    for (const char* column : {"seal_seq", "seal_link", "seal_signature"}) {
        changed += std::string(" OR NEW.") + column + " IS NOT OLD." + column;
    }
    sql += std::string(kProfileChangesChainIndex) +
           "CREATE TRIGGER IF NOT EXISTS profile_changes_keep_update"
           " BEFORE UPDATE ON profile_changes WHEN " +
           changed +
           " BEGIN SELECT RAISE(ABORT, 'a row of the trail of profile changes is not changed');"
           " END;"
           "CREATE TRIGGER IF NOT EXISTS profile_changes_keep_delete"
           " BEFORE DELETE ON profile_changes"
           " BEGIN SELECT RAISE(ABORT, 'a row of the trail of profile changes is not removed');"
           " END;";
    return true;
}

bool SqliteRecordStore::EnsureTrailTable(std::string& error) {
    if (!trail_ready_) {
        std::string sql;
        if (!SqliteTrailSchemaSql(db_, sql, error)) {
            return false;
        }
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = Describe(db_, "creating the trail of profile changes");
            return false;
        }
        trail_ready_ = true;
    }
    return true;
}

bool SqliteRecordStore::WriteChanges(const std::vector<ProfileChangeRow>& rows,
                                     std::string& error) {
    const std::string what = "writing the trail of profile changes";
    if (!EnsureTrailTable(error)) {
        return false;
    }
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = Describe(db_, what);
        return false;
    }
    std::string placeholders;
    const size_t count = kProfileChangeColumns.size() + 4;
    for (size_t i = 1; i <= count; ++i) {
        placeholders += (i > 1 ? ", ?" : "?") + std::to_string(i);
    }
    const std::string sql = "INSERT INTO profile_changes (" + ProfileChangeColumnList() +
                            ", waiting, seal_seq, seal_link, seal_signature) VALUES (" +
                            placeholders + ")";
    // Each row is final as it is made: sealed as the next of its station's
    // chain of profile changes, in the transaction that writes it.
    for (const ProfileChangeRow& written : rows) {
        ProfileChangeRow row = written;
        row.seal = RowSeal();
        if (!NextSeal(
                "profile_changes", row.station,
                [&row](int64_t seq) {
                    row.seal.seq = seq;
                    return CanonicalProfileChange(row);
                },
                row.seal, error)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            error.insert(0, what + ": ");
            return false;
        }
        auto columns = ProfileChangeValues(row);
        std::vector<std::string> values(columns.begin(), columns.end());
        values.push_back(waiting_ ? "1" : "0");
        values.push_back(std::to_string(row.seal.seq));
        values.push_back(row.seal.link);
        values.push_back(row.seal.signature);
        if (!Run(
                db_, sql, values, what, [](sqlite3_stmt*) {}, error)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = Describe(db_, what);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

bool SqliteRecordStore::ReadChanges(const ProfileChangeQuery& query,
                                    std::vector<ProfileChangeRow>& rows, std::string& error) {
    rows.clear();
    if (!EnsureTrailTable(error)) {
        return false;
    }
    std::vector<std::string> values;
    std::string where = ProfileChangeWhere(
        query, [](size_t n) { return "?" + std::to_string(n); }, values);
    return Run(
        db_,
        "SELECT " + ProfileChangeSelectList() + " FROM profile_changes" + where +
            " ORDER BY time_utc DESC, id DESC",
        values, "reading the trail of profile changes",
        [&rows](sqlite3_stmt* statement) {
            rows.push_back(ProfileChangeFromColumns(
                [statement](int column) { return Text(statement, column); }));
        },
        error);
}

bool SqliteRecordStore::KnownProfiles(const std::string& station,
                                      std::map<std::string, KnownProfile>& known,
                                      std::string& error) {
    known.clear();
    if (!EnsureTrailTable(error)) {
        return false;
    }
    // A rename's row is the newest state of both names: the old one is gone.
    return Run(
        db_,
        "SELECT name, fingerprint, element, max(id) FROM ("
        " SELECT profile_name AS name, fingerprint_after AS fingerprint,"
        "  element_after AS element, id FROM profile_changes WHERE station = ?1"
        " UNION ALL SELECT previous_name, '', '', id FROM profile_changes"
        "  WHERE station = ?1 AND previous_name <> '') GROUP BY name",
        {station}, "reading the trail of profile changes",
        [&known](sqlite3_stmt* statement) {
            known[Text(statement, 0)] = KnownProfile{Text(statement, 1), Text(statement, 2)};
        },
        error);
}

bool SqliteRecordStore::ScanChanges(const std::string& station, SealScan which,
                                    const SealedTaker& take, std::string& error) {
    if (!EnsureTrailTable(error)) {
        return false;
    }
    const char* tail = which == SealScan::kSealed
                           ? " WHERE station = ?1 AND seal_seq IS NOT NULL ORDER BY seal_seq, id"
                           : " WHERE station = ?1 AND seal_seq IS NULL ORDER BY id";
    bool more = true;
    return Run(
        db_, "SELECT " + ProfileChangeSelectList() + ", id FROM profile_changes" + tail, {station},
        "reading the trail of profile changes",
        [&](sqlite3_stmt* statement) {
            if (more) {
                ProfileChangeRow row = ProfileChangeFromColumns(
                    [statement](int column) { return Text(statement, column); });
                more = take(SealedOf(row), sqlite3_column_int64(statement, 16));
            }
        },
        error);
}

bool SqliteRecordStore::WaitingChanges(int limit, std::vector<ProfileChangeRow>& rows,
                                       std::string& error) {
    rows.clear();
    if (!EnsureTrailTable(error)) {
        return false;
    }
    return Run(
        db_,
        "SELECT " + ProfileChangeSelectList() +
            " FROM profile_changes WHERE waiting <> 0 ORDER BY id LIMIT " + std::to_string(limit),
        {}, "reading the trail of profile changes",
        [&rows](sqlite3_stmt* statement) {
            rows.push_back(ProfileChangeFromColumns(
                [statement](int column) { return Text(statement, column); }));
        },
        error);
}

bool SqliteRecordStore::MarkChangeSent(const std::string& change_id, std::string& error) {
    return Run(
        db_, "UPDATE profile_changes SET waiting = 0 WHERE change_id = ?1", {change_id},
        "marking a profile change sent", [](sqlite3_stmt*) {}, error);
}

}  // namespace morvane
