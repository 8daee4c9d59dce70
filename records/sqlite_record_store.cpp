#include "records/sqlite_record_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_utils.h"
#include "records/profile_trail_sql.h"
#include "records/programming_recorder.h"
#include "records/record_columns.h"

namespace morvane {

namespace {

// True for a time as the record keeps it ("YYYY-MM-DDTHH:MM:SS.mmmZ", UTC)
// and only for one: read as a date and written back it is the same text (a
// day that is not in the calendar comes back as another). A new table has it
// as the CHECK of its time columns; in an older file, whose rows this program
// wrote as times anyway, the listing's bounds take only rows for which it holds.
std::string TimeCheck(const std::string& column) {
    return "strftime('%Y-%m-%dT%H:%M:%fZ', julianday(" + column + ")) IS " + column;
}

// Version 2 added the attempt's unique id and whether the row still waits to
// be sent to the records server; version 3 the operator, where a failed
// attempt stopped, the verification and the count of repeated failures;
// version 4 the trail of profile changes (its own table).
std::string CreateSchemaSql() {
    return "CREATE TABLE IF NOT EXISTS programming_record ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " attempt_id TEXT NOT NULL,"
           " waiting INTEGER NOT NULL DEFAULT 0,"
           " started_utc TEXT NOT NULL CHECK (" +
           TimeCheck("started_utc") +
           "),"
           " ended_utc TEXT NOT NULL CHECK (" +
           TimeCheck("ended_utc") +
           "),"
           " station TEXT NOT NULL,"
           " programmed_by TEXT NOT NULL,"
           " model TEXT NOT NULL,"
           " serial INTEGER NOT NULL,"
           " firmware TEXT NOT NULL,"
           " usb_position INTEGER NOT NULL,"
           " profile_name TEXT NOT NULL,"
           " profile_sha256 TEXT NOT NULL,"
           " result_code INTEGER NOT NULL,"
           " result_text TEXT NOT NULL,"
           " operator_name TEXT NOT NULL DEFAULT '',"
           " step TEXT NOT NULL DEFAULT '',"
           " command TEXT NOT NULL DEFAULT '',"
           " verified TEXT NOT NULL DEFAULT 'off',"
           " attempts INTEGER NOT NULL DEFAULT 1);"
           "CREATE INDEX IF NOT EXISTS programming_record_started"
           " ON programming_record (started_utc, id);"
           "CREATE INDEX IF NOT EXISTS programming_record_serial ON programming_record (serial);"
           "CREATE UNIQUE INDEX IF NOT EXISTS programming_record_attempt"
           " ON programming_record (attempt_id);"
           "CREATE INDEX IF NOT EXISTS programming_record_waiting ON programming_record (waiting)"
           " WHERE waiting <> 0;" +
           ProfileChangesTableSql(TimeCheck("time_utc"));
}

// From version 1: rows made before the attempt id get one of their own.
constexpr const char* kUpgradeFrom1 =
    "ALTER TABLE programming_record ADD COLUMN attempt_id TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programming_record ADD COLUMN waiting INTEGER NOT NULL DEFAULT 0;"
    "UPDATE programming_record SET attempt_id = lower(hex(randomblob(16)));";

// From version 2: earlier rows were not verified and stand for one attempt;
// the listing's index gains the row number.
constexpr const char* kUpgradeFrom2 =
    "ALTER TABLE programming_record ADD COLUMN operator_name TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programming_record ADD COLUMN step TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programming_record ADD COLUMN command TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE programming_record ADD COLUMN verified TEXT NOT NULL DEFAULT 'off';"
    "ALTER TABLE programming_record ADD COLUMN attempts INTEGER NOT NULL DEFAULT 1;"
    "DROP INDEX IF EXISTS programming_record_started;";

// A row of an attempt already held (a failure repeated) takes the newer
// count, end time and text, and waits to be sent again.
std::string InsertSql() {
    std::string values;
    for (size_t i = 1; i <= kRecordColumnCount; ++i) {
        values += "?" + std::to_string(i) + ", ";
    }
    return "INSERT INTO programming_record (" + RecordColumnList() + ", waiting) VALUES (" +
           values + "?" + std::to_string(kRecordColumnCount + 1) +
           ") ON CONFLICT (attempt_id) DO UPDATE SET ended_utc = excluded.ended_utc,"
           " attempts = excluded.attempts, result_text = excluded.result_text,"
           " waiting = excluded.waiting";
}

std::string SelectSql(const std::string& tail) {
    return "SELECT " + RecordColumnList() + ", id FROM programming_record" + tail;
}

// In the order they were written.
constexpr const char* kWaitingTail = " WHERE waiting <> 0 ORDER BY id LIMIT ?1";

constexpr const char* kMarkSent =
    "UPDATE programming_record SET waiting = 0 WHERE attempt_id = ?1 AND attempts = ?2";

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

// Creates the table in a fresh database, brings an old one up to date.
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
    if (version == 0 && !create) {
        error = "the records database holds no records table";
        return false;
    }
    // One transaction: a crash leaves the old schema or the complete new one.
    std::string script = "BEGIN IMMEDIATE;";
    if (version == 1) {
        script += kUpgradeFrom1;
    }
    if (version == 1 || version == 2) {
        script += kUpgradeFrom2;
    }
    script += CreateSchemaSql() + "PRAGMA user_version = " + std::to_string(kRecordsSchemaVersion) +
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

void BindText(sqlite3_stmt* statement, int index, const std::string& value) {
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
}

// The record's own folder: made when missing and kept to this user (0700).
bool MakeRecordsFolder(const std::string& folder, std::string& error) {
    if (!MakeFolders(FolderOf(folder)) || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    // An older version made it 0755; the mode also ignores the umask this way.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) {
        ::fchmod(fd, 0700);
    }
    ::close(fd);
    return true;
}

// The database and its companions as files of this user alone. A link is
// refused (SQLite would write wherever it points); a missing database is
// made 0600 first, and SQLite gives -wal and -shm the database's mode.
bool PrepareFiles(const std::string& path, bool create, std::string& error) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::string file = path + suffix;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            error = file + " is a symbolic link; the record is not written through one";
            return false;
        }
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
            ::chmod(file.c_str(), st.st_mode & 0700);
        }
    }
    if (create) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_size == 0 && (st.st_mode & 0777) != 0600) {
                ::fchmod(fd, 0600);  // the umask may have taken more than group and others
            }
            ::close(fd);
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<SqliteRecordStore> SqliteRecordStore::Open(const std::string& path, bool create,
                                                           std::string& error, int busy_ms) {
    if (create && !MakeRecordsFolder(FolderOf(path), error)) {
        return nullptr;
    }
    struct stat st {};
    if (!create && ::lstat(path.c_str(), &st) != 0) {
        error = path + " does not exist (nothing has been recorded yet)";
        return nullptr;
    }
    if (!PrepareFiles(path, create, error)) {
        return nullptr;
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX |
                SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = Describe(db, "opening " + path);
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<SqliteRecordStore> store(new SqliteRecordStore(db, path));
    if (::stat(path.c_str(), &st) == 0) {
        store->device_ = st.st_dev;
        store->inode_ = st.st_ino;
    }
    // Another process holding the file makes a write fail soon; the row then
    // waits (programming_recorder.h) instead of programming.
    sqlite3_busy_timeout(db, busy_ms);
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

bool SqliteRecordStore::Gone() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_;
}

bool SqliteRecordStore::Prepare(std::string& error) {
    if (insert_ == nullptr &&
        sqlite3_prepare_v2(db_, InsertSql().c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
        error = Describe(db_, "preparing the record");
        return false;
    }
    return true;
}

bool SqliteRecordStore::Write(const ProgrammingRecord& r, std::string& error) {
    if (!Prepare(error)) {
        return false;
    }
    ProgrammingRecord row = r;
    if (row.attempt_id.empty()) {
        row.attempt_id = NewAttemptId();
    }
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    std::vector<std::string> values = RecordValues(row);
    for (size_t i = 0; i < values.size(); ++i) {
        BindText(insert_, static_cast<int>(i + 1), values[i]);
    }
    sqlite3_bind_int(insert_, static_cast<int>(kRecordColumnCount + 1), waiting_ ? 1 : 0);
    // Outside an explicit transaction the statement is its own transaction.
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) {
        error = Describe(db_, "writing the record");
        return false;
    }
    return true;
}

bool SqliteRecordStore::Select(const std::string& tail,
                               const std::function<void(sqlite3_stmt*)>& bind,
                               const std::function<void(ProgrammingRecord&&, int64_t)>& take,
                               std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, SelectSql(tail).c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        error = Describe(db_, "reading the records");
        return false;
    }
    bind(statement);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ProgrammingRecord r = RecordFromColumns(
            [statement](size_t column) { return ColumnText(statement, static_cast<int>(column)); });
        take(std::move(r), sqlite3_column_int64(statement, kRecordColumnCount));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        error = Describe(db_, "reading the records");
        return false;
    }
    return true;
}

bool SqliteRecordStore::ReadPage(const RecordQuery& query, const std::optional<RecordCursor>& after,
                                 size_t page_size, RecordPage& page, std::string& error) {
    page = RecordPage();
    PageSql sql = BuildPageSql(
        query, after, page_size, [](int index, const char*) { return "?" + std::to_string(index); },
        [](const char* column) { return TimeCheck(column); });
    int64_t last_row = 0;
    bool ok = Select(
        sql.tail,
        [&sql](sqlite3_stmt* statement) {
            for (size_t i = 0; i < sql.values.size(); ++i) {
                BindText(statement, static_cast<int>(i + 1), sql.values[i]);
            }
        },
        [&](ProgrammingRecord&& r, int64_t row) {
            page.rows.push_back(std::move(r));
            last_row = row;
        },
        error);
    if (ok && page_size > 0 && page.rows.size() == page_size) {
        page.next = RecordCursor{page.rows.back().started_utc, last_row};
    }
    return ok;
}

bool SqliteRecordStore::Waiting(int limit, std::vector<ProgrammingRecord>& rows,
                                std::string& error) {
    return Select(
        kWaitingTail, [limit](sqlite3_stmt* statement) { sqlite3_bind_int(statement, 1, limit); },
        [&rows](ProgrammingRecord&& r, int64_t) { rows.push_back(std::move(r)); }, error);
}

bool SqliteRecordStore::MarkSent(const ProgrammingRecord& sent, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, kMarkSent, -1, &statement, nullptr) != SQLITE_OK) {
        error = Describe(db_, "marking a record sent");
        return false;
    }
    BindText(statement, 1, sent.attempt_id);
    sqlite3_bind_int(statement, 2, sent.attempts);
    int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        error = Describe(db_, "marking a record sent");
        return false;
    }
    return true;
}

}  // namespace morvane
