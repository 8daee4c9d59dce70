#include "records/sqlite_record_store.h"

#include <sqlite3.h>

#include "base/file_utils.h"

namespace morvane {

namespace {

// Another process (a --records listing, a second station tool) may hold the
// database for a moment.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS programming_record ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " started_utc TEXT NOT NULL,"
    " ended_utc TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " programmed_by TEXT NOT NULL,"
    " model TEXT NOT NULL,"
    " serial INTEGER NOT NULL,"
    " firmware TEXT NOT NULL,"
    " usb_position INTEGER NOT NULL,"
    " profile_name TEXT NOT NULL,"
    " profile_sha256 TEXT NOT NULL,"
    " result_code INTEGER NOT NULL,"
    " result_text TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS programming_record_started ON programming_record (started_utc);"
    "CREATE INDEX IF NOT EXISTS programming_record_serial ON programming_record (serial);";

constexpr const char* kInsert =
    "INSERT INTO programming_record (started_utc, ended_utc, station, programmed_by, model,"
    " serial, firmware, usb_position, profile_name, profile_sha256, result_code, result_text)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// Unset filters are bound as NULL and match every row.
constexpr const char* kSelect =
    "SELECT started_utc, ended_utc, station, programmed_by, model, serial, firmware,"
    " usb_position, profile_name, profile_sha256, result_code, result_text"
    " FROM programming_record"
    " WHERE (?1 IS NULL OR started_utc >= ?1) AND (?2 IS NULL OR serial = ?2)"
    " ORDER BY started_utc DESC, id DESC";

std::string Describe(sqlite3* db, const std::string& what) {
    return what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool Exec(sqlite3* db, const char* sql, const std::string& what, std::string& error) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = Describe(db, what);
        return false;
    }
    return true;
}

// Reads PRAGMA user_version.
bool UserVersion(sqlite3* db, int& version, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK) {
        error = Describe(db, "reading the schema version");
        return false;
    }
    bool ok = sqlite3_step(statement) == SQLITE_ROW;
    version = ok ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (!ok) {
        error = Describe(db, "reading the schema version");
    }
    return ok;
}

// Creates the table in a fresh database, checks the version of an old one.
bool EnsureSchema(sqlite3* db, bool create, std::string& error) {
    int version = 0;
    if (!UserVersion(db, version, error)) {
        return false;
    }
    if (version == kRecordsSchemaVersion) {
        return true;
    }
    if (version > kRecordsSchemaVersion) {
        error = "the records database has schema version " + std::to_string(version) +
                ", newer than this program's " + std::to_string(kRecordsSchemaVersion);
        return false;
    }
    if (!create) {
        error = "the records database holds no records table";
        return false;
    }
    // One transaction: a crash leaves either no table or a complete one.
    std::string script = std::string("BEGIN IMMEDIATE;") + kCreateSchema +
                         "PRAGMA user_version = " + std::to_string(kRecordsSchemaVersion) +
                         ";COMMIT;";
    if (!Exec(db, script.c_str(), "creating the records table", error)) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

}  // namespace

std::unique_ptr<SqliteRecordStore> SqliteRecordStore::Open(const std::string& path, bool create,
                                                           std::string& error) {
    if (create && !MakeFolders(FolderOf(path))) {
        error = "cannot create the folder of " + path;
        return nullptr;
    }
    if (!create && !PathExists(path)) {
        error = path + " does not exist (nothing has been recorded yet)";
        return nullptr;
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = Describe(db, "opening " + path);
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteRecordStore> store(new SqliteRecordStore(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL keeps readers and the writer apart. NORMAL does not sync each
    // commit: a committed row survives the process being killed, and the file
    // is never corrupted; a power cut may take back the rows written since
    // the last checkpoint. A sync per row (FULL) would cost more than the
    // record may add to programming a logger.
    if (!Exec(db, "PRAGMA journal_mode = WAL", "opening " + path, error) ||
        !Exec(db, "PRAGMA synchronous = NORMAL", "opening " + path, error) ||
        !EnsureSchema(db, create, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    // The WAL file stays when the program ends, so that the first row of the
    // next run does not wait for it to be made again.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // Compiled now, while no programming waits for it.
    if (!store->Prepare(error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return store;
}

SqliteRecordStore::~SqliteRecordStore() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

bool SqliteRecordStore::Prepare(std::string& error) {
    if (insert_ == nullptr &&
        sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr) != SQLITE_OK) {
        error = Describe(db_, "preparing the record");
        return false;
    }
    return true;
}

bool SqliteRecordStore::Append(const ProgrammingRecord& r, std::string& error) {
    if (!Prepare(error)) {
        return false;
    }
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    auto text = [this](int index, const std::string& value) {
        sqlite3_bind_text(insert_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    };
    text(1, r.started_utc);
    text(2, r.ended_utc);
    text(3, r.station);
    text(4, r.programmed_by);
    text(5, r.model);
    sqlite3_bind_int64(insert_, 6, r.serial);
    text(7, r.firmware);
    sqlite3_bind_int(insert_, 8, r.usb_position);
    text(9, r.profile_name);
    text(10, r.profile_sha256);
    sqlite3_bind_int(insert_, 11, r.result_code);
    text(12, r.result_text);
    // Outside an explicit transaction the insert is its own transaction.
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) {
        error = Describe(db_, "writing the record");
        return false;
    }
    return true;
}

bool SqliteRecordStore::Query(const RecordQuery& query, std::vector<ProgrammingRecord>& rows,
                              std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, kSelect, -1, &statement, nullptr) != SQLITE_OK) {
        error = Describe(db_, "reading the records");
        return false;
    }
    if (!query.since_utc.empty()) {
        sqlite3_bind_text(statement, 1, query.since_utc.data(),
                          static_cast<int>(query.since_utc.size()), SQLITE_TRANSIENT);
    }
    if (query.has_serial) {
        sqlite3_bind_int64(statement, 2, query.serial);
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ProgrammingRecord r;
        r.started_utc = ColumnText(statement, 0);
        r.ended_utc = ColumnText(statement, 1);
        r.station = ColumnText(statement, 2);
        r.programmed_by = ColumnText(statement, 3);
        r.model = ColumnText(statement, 4);
        r.serial = sqlite3_column_int64(statement, 5);
        r.firmware = ColumnText(statement, 6);
        r.usb_position = sqlite3_column_int(statement, 7);
        r.profile_name = ColumnText(statement, 8);
        r.profile_sha256 = ColumnText(statement, 9);
        r.result_code = sqlite3_column_int(statement, 10);
        r.result_text = ColumnText(statement, 11);
        rows.push_back(std::move(r));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        error = Describe(db_, "reading the records");
        return false;
    }
    return true;
}

}  // namespace morvane
