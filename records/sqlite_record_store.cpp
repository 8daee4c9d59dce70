#include "records/sqlite_record_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/file_utils.h"
#include "records/name_match.h"
#include "records/profile_trail_sql.h"
#include "records/programming_recorder.h"
#include "records/record_columns.h"
#include "records/row_seal.h"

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

// The station keys, the first row number that is sealed (rows before it
// were written before rows were sealed), and the triggers that keep sealed
// rows and recorded keys as they are.
constexpr const char* kSealSchema =
    "CREATE TABLE IF NOT EXISTS station_key ("
    " station TEXT PRIMARY KEY, public_key TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS record_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO record_meta"
    " SELECT 'sealed_after_row', coalesce(max(id), 0) FROM programming_record;"
    "CREATE TRIGGER IF NOT EXISTS programming_record_sealed_update"
    " BEFORE UPDATE ON programming_record WHEN OLD.seal_seq IS NOT NULL AND ("
    "  NEW.id IS NOT OLD.id OR NEW.attempt_id IS NOT OLD.attempt_id"
    "  OR NEW.started_utc IS NOT OLD.started_utc OR NEW.ended_utc IS NOT OLD.ended_utc"
    "  OR NEW.station IS NOT OLD.station OR NEW.programmed_by IS NOT OLD.programmed_by"
    "  OR NEW.model IS NOT OLD.model OR NEW.serial IS NOT OLD.serial"
    "  OR NEW.firmware IS NOT OLD.firmware OR NEW.usb_position IS NOT OLD.usb_position"
    "  OR NEW.profile_name IS NOT OLD.profile_name"
    "  OR NEW.profile_sha256 IS NOT OLD.profile_sha256"
    "  OR NEW.result_code IS NOT OLD.result_code OR NEW.result_text IS NOT OLD.result_text"
    "  OR NEW.operator_name IS NOT OLD.operator_name OR NEW.step IS NOT OLD.step"
    "  OR NEW.command IS NOT OLD.command OR NEW.verified IS NOT OLD.verified"
    "  OR NEW.attempts IS NOT OLD.attempts OR NEW.clock_synced IS NOT OLD.clock_synced"
    "  OR NEW.operator_login IS NOT OLD.operator_login"
    "  OR NEW.seal_seq IS NOT OLD.seal_seq OR NEW.seal_link IS NOT OLD.seal_link"
    "  OR NEW.seal_signature IS NOT OLD.seal_signature"
    "  OR NEW.draft_signature IS NOT OLD.draft_signature)"
    " BEGIN SELECT RAISE(ABORT, 'a sealed row of the record is not changed'); END;"
    "CREATE TRIGGER IF NOT EXISTS programming_record_sealed_delete"
    " BEFORE DELETE ON programming_record WHEN OLD.seal_seq IS NOT NULL"
    " BEGIN SELECT RAISE(ABORT, 'a sealed row of the record is not removed'); END;"
    "CREATE TRIGGER IF NOT EXISTS station_key_update BEFORE UPDATE ON station_key"
    " BEGIN SELECT RAISE(ABORT, 'a station key of the record is not changed'); END;"
    "CREATE TRIGGER IF NOT EXISTS station_key_delete BEFORE DELETE ON station_key"
    " BEGIN SELECT RAISE(ABORT, 'a station key of the record is not removed'); END;";

// Version 2 added the attempt's unique id and whether the row still waits to
// be sent to the records server; version 3 the operator, where a failed
// attempt stopped, the verification and the count of repeated failures;
// version 4 the clock's state and the seal; version 5 the login of the
// account signed in and the failed sign-ins;
// version 6 the trail of profile changes (its own table); version 7 the
// events (sign-ins, signatures, approvals) and the seal of profile changes
// with the account that saved.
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
           " attempts INTEGER NOT NULL DEFAULT 1,"
           " clock_synced INTEGER NOT NULL DEFAULT -1,"
           " seal_seq INTEGER,"
           " seal_link TEXT,"
           " seal_signature TEXT,"
           " draft_signature TEXT,"
           " operator_login TEXT NOT NULL DEFAULT '');"
           "CREATE INDEX IF NOT EXISTS programming_record_started"
           " ON programming_record (started_utc, id);"
           "CREATE INDEX IF NOT EXISTS programming_record_chain"
           " ON programming_record (station, seal_seq, id);"
           "CREATE INDEX IF NOT EXISTS programming_record_serial ON programming_record (serial);"
           "CREATE UNIQUE INDEX IF NOT EXISTS programming_record_attempt"
           " ON programming_record (attempt_id);"
           "CREATE INDEX IF NOT EXISTS programming_record_waiting ON programming_record (waiting)"
           " WHERE waiting <> 0;"
           // The events: sealed as they are written, never changed (but
           // whether one waits for the server) or removed.
           "CREATE TABLE IF NOT EXISTS record_event ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " event_id TEXT NOT NULL UNIQUE,"
           " time_utc TEXT NOT NULL CHECK (" +
           TimeCheck("time_utc") +
           "),"
           " station TEXT NOT NULL,"
           " kind TEXT NOT NULL,"
           " login TEXT NOT NULL,"
           " full_name TEXT NOT NULL,"
           " fields TEXT NOT NULL,"
           " waiting INTEGER NOT NULL DEFAULT 0,"
           " seal_seq INTEGER,"
           " seal_link TEXT,"
           " seal_signature TEXT);"
           "CREATE INDEX IF NOT EXISTS record_event_time ON record_event (time_utc, id);"
           "CREATE INDEX IF NOT EXISTS record_event_chain ON record_event (station, seal_seq, id);"
           "CREATE INDEX IF NOT EXISTS record_event_waiting ON record_event (waiting)"
           " WHERE waiting <> 0;"
           "CREATE TRIGGER IF NOT EXISTS record_event_keep_update BEFORE UPDATE ON record_event"
           " WHEN NEW.id IS NOT OLD.id OR NEW.event_id IS NOT OLD.event_id"
           "  OR NEW.time_utc IS NOT OLD.time_utc OR NEW.station IS NOT OLD.station"
           "  OR NEW.kind IS NOT OLD.kind OR NEW.login IS NOT OLD.login"
           "  OR NEW.full_name IS NOT OLD.full_name OR NEW.fields IS NOT OLD.fields"
           "  OR NEW.seal_seq IS NOT OLD.seal_seq OR NEW.seal_link IS NOT OLD.seal_link"
           "  OR NEW.seal_signature IS NOT OLD.seal_signature"
           " BEGIN SELECT RAISE(ABORT, 'an event of the record is not changed'); END;"
           "CREATE TRIGGER IF NOT EXISTS record_event_keep_delete BEFORE DELETE ON record_event"
           " BEGIN SELECT RAISE(ABORT, 'an event of the record is not removed'); END;" +
           kSealSchema;
}

// From version 5 or 6: the failed sign-ins of their own table become events
// (written before events were sealed, so unsealed, as attempts of that time
// are); a row whose time is not one stays where it was.
constexpr const char* kMoveSignInFailures =
    "INSERT INTO record_event (event_id, time_utc, station, kind, login, full_name, fields)"
    " SELECT lower(hex(randomblob(16))), time_utc, station, 'sign-in failed', name_tried, '',"
    "  json_array(json_array('reason', reason)) FROM sign_in_failure"
    "  WHERE strftime('%Y-%m-%dT%H:%M:%fZ', julianday(time_utc)) IS time_utc ORDER BY id;"
    "DELETE FROM sign_in_failure"
    " WHERE strftime('%Y-%m-%dT%H:%M:%fZ', julianday(time_utc)) IS time_utc;";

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

// From version 3: earlier rows are not sealed and their clock is not known.
constexpr const char* kUpgradeFrom3 =
    "ALTER TABLE programming_record ADD COLUMN clock_synced INTEGER NOT NULL DEFAULT -1;"
    "ALTER TABLE programming_record ADD COLUMN seal_seq INTEGER;"
    "ALTER TABLE programming_record ADD COLUMN seal_link TEXT;"
    "ALTER TABLE programming_record ADD COLUMN seal_signature TEXT;"
    "ALTER TABLE programming_record ADD COLUMN draft_signature TEXT;";

// From version 4: earlier rows name no account. The trigger that keeps
// sealed rows as they are is made again to cover the new column.
constexpr const char* kUpgradeFrom4 =
    "ALTER TABLE programming_record ADD COLUMN operator_login TEXT NOT NULL DEFAULT '';"
    "DROP TRIGGER IF EXISTS programming_record_sealed_update;";

// A row of an attempt already held (a failure repeated) takes the newer
// count, end time and text, and waits to be sent again. A sealed row stays
// as it is (written again, it changes nothing), and so does an older state of
// a row (from the journal of waiting rows, after a crash).
std::string InsertSql() {
    std::string values;
    for (size_t i = 1; i <= kRecordColumnCount; ++i) {
        values += "?" + std::to_string(i) + ", ";
    }
    return "INSERT INTO programming_record (" + RecordColumnList() +
           ", waiting, draft_signature) VALUES (" + values + "?" +
           std::to_string(kRecordColumnCount + 1) + ", ?" + std::to_string(kRecordColumnCount + 2) +
           ") ON CONFLICT (attempt_id) DO UPDATE SET ended_utc = excluded.ended_utc,"
           " attempts = excluded.attempts, result_text = excluded.result_text,"
           " waiting = excluded.waiting, draft_signature = excluded.draft_signature"
           " WHERE programming_record.seal_seq IS NULL"
           " AND excluded.attempts >= programming_record.attempts";
}

// The row's columns, then its number and its seal.
std::string SelectSql(const std::string& tail) {
    return "SELECT " + RecordColumnList() +
           ", id, seal_seq, seal_link, seal_signature FROM programming_record" + tail;
}

// Rows written before rows were sealed.
constexpr const char* kBeforeSealing =
    "id <= (SELECT value FROM record_meta WHERE key = 'sealed_after_row')";

// Rows from before sealing in the order they were written, then sealed rows
// in the order of their chain (a run of failures is sealed after rows
// written later), so that the server's copy of a chain never has a gap
// before its end.
std::string WaitingTail() {
    return std::string(" WHERE waiting <> 0 AND (seal_seq IS NOT NULL OR ") + kBeforeSealing +
           ") ORDER BY coalesce(seal_seq, 0), id LIMIT ?1";
}

constexpr const char* kSetSeal =
    "UPDATE programming_record SET seal_seq = ?1, seal_link = ?2, seal_signature = ?3"
    " WHERE id = ?4 AND seal_seq IS NULL";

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

bool TableExists(sqlite3* db, const char* table, bool& exists, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1,
                           &statement, nullptr) != SQLITE_OK) {
        error = Describe(db, "reading the schema");
        return false;
    }
    sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
    int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    exists = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = Describe(db, "reading the schema");
        return false;
    }
    return true;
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
    if (version >= 1 && version <= 3) {
        script += kUpgradeFrom3;
    }
    if (version >= 1 && version <= 4) {
        script += kUpgradeFrom4;
    }
    // The trail's table as an earlier version may have left it.
    std::string trail;
    bool had_sign_in_failures = false;
    if (!SqliteTrailSchemaSql(db, trail, error) ||
        !TableExists(db, "sign_in_failure", had_sign_in_failures, error)) {
        return false;
    }
    script += trail + CreateSchemaSql();
    if (had_sign_in_failures) {
        script += kMoveSignInFailures;
    }
    script += "PRAGMA user_version = " + std::to_string(kRecordsSchemaVersion) + ";COMMIT;";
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

// translate(text, from, to) as the records server has it, so that one
// statement serves both stores (name_match.h). The translation is made once
// per statement: its from and to are the same parameters for every row.
void TranslateFunction(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    auto text = [](sqlite3_value* value) {
        const unsigned char* chars = sqlite3_value_text(value);
        return std::string_view(chars != nullptr ? reinterpret_cast<const char*>(chars) : "",
                                static_cast<size_t>(sqlite3_value_bytes(value)));
    };
    std::string_view from = text(args[1]);
    std::string_view to = text(args[2]);
    auto* translation = static_cast<CharacterTranslation*>(sqlite3_get_auxdata(context, 1));
    if (translation == nullptr || !translation->Same(from, to)) {
        translation = new CharacterTranslation(std::string(from), std::string(to));
        sqlite3_set_auxdata(context, 1, translation,
                            [](void* made) { delete static_cast<CharacterTranslation*>(made); });
        // SQLite may free it at once; then it is read back as gone.
        translation = static_cast<CharacterTranslation*>(sqlite3_get_auxdata(context, 1));
        if (translation == nullptr) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    std::string out = translation->Apply(text(args[0]));
    sqlite3_result_text(context, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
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
    if (sqlite3_create_function_v2(db, "translate", 3,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   TranslateFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = Describe(db, "opening " + path);
        return nullptr;
    }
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

void SqliteRecordStore::SetBusyGiveUp(std::function<bool()> give_up) {
    give_up_ = std::move(give_up);
    constexpr int kStepMs = 2;
    sqlite3_busy_handler(
        db_,
        [](void* self, int tries) -> int {
            auto* store = static_cast<SqliteRecordStore*>(self);
            if (tries * kStepMs >= kRecordsBusyTimeoutMs ||
                (store->give_up_ && store->give_up_())) {
                return 0;
            }
            ::usleep(kStepMs * 1000);
            return 1;
        },
        this);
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
    // Signed as a draft, so that a row left unsealed is sealed at the next
    // start only when this station wrote it. A row from the journal of
    // waiting rows keeps the draft the journal holds (none: never sealed).
    std::string draft;
    std::string unsigned_reason;
    if (row.draft_signature) {
        draft = *row.draft_signature;
    } else if (!DraftSignature(row, draft, unsigned_reason)) {
        draft.clear();  // written all the same; it cannot be sealed (Seal says why)
    }
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    std::vector<std::string> values = RecordValues(row);
    for (size_t i = 0; i < values.size(); ++i) {
        BindText(insert_, static_cast<int>(i + 1), values[i]);
    }
    sqlite3_bind_int(insert_, static_cast<int>(kRecordColumnCount + 1), waiting_ ? 1 : 0);
    BindText(insert_, static_cast<int>(kRecordColumnCount + 2), draft);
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
                               const std::function<bool(ProgrammingRecord&&, int64_t)>& take,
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
        const int at = static_cast<int>(kRecordColumnCount);
        r.seal.seq = sqlite3_column_int64(statement, at + 1);
        r.seal.link = ColumnText(statement, at + 2);
        r.seal.signature = ColumnText(statement, at + 3);
        if (!take(std::move(r), sqlite3_column_int64(statement, at))) {
            rc = SQLITE_DONE;
            break;
        }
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
            return true;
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
        WaitingTail(), [limit](sqlite3_stmt* statement) { sqlite3_bind_int(statement, 1, limit); },
        [&rows](ProgrammingRecord&& r, int64_t) {
            rows.push_back(std::move(r));
            return true;
        },
        error);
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

bool SqliteRecordStore::DraftSignature(const ProgrammingRecord& row, std::string& draft,
                                       std::string& error) {
    if (!LoadKey(error)) {
        return false;
    }
    if (!DraftSignatureOf(row, *key_, draft)) {
        error = "the station's key cannot sign";
        return false;
    }
    return true;
}

bool SqliteRecordStore::LoadKey(std::string& error) {
    if (!key_) {
        key_ = StationKey::LoadOrCreate(StationKeyPathFor(path_), error);
    }
    return static_cast<bool>(key_);
}

bool SqliteRecordStore::SealRow(const std::string& tail,
                                const std::function<void(sqlite3_stmt*)>& bind,
                                std::string& error) {
    std::optional<ProgrammingRecord> row;
    int64_t number = 0;
    if (!Select(
            tail, bind,
            [&](ProgrammingRecord&& r, int64_t n) {
                row = std::move(r);
                number = n;
                return false;
            },
            error)) {
        return false;
    }
    if (!row || row->seal.seq != 0) {
        return true;  // gone, or sealed already
    }
    std::string stored_draft;
    std::string draft;
    if (!Query(
            "SELECT draft_signature FROM programming_record WHERE id = ?1",
            [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, number); },
            [&](sqlite3_stmt* s) { stored_draft = ColumnText(s, 0); }, error) ||
        !DraftSignature(*row, draft, error)) {
        return false;
    }
    if (stored_draft != draft) {
        error = "a row (attempt " + row->attempt_id.substr(0, 12) +
                ") was not written as it stands by this station; it is not sealed";
        return false;
    }
    RowSeal seal;
    if (!NextSeal(
            "programming_record", row->station,
            [&](int64_t seq) {
                row->seal.seq = seq;
                return CanonicalAttempt(*row);
            },
            seal, error)) {
        return false;
    }
    return Query(
        kSetSeal,
        [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, seal.seq);
            BindText(s, 2, seal.link);
            BindText(s, 3, seal.signature);
            sqlite3_bind_int64(s, 4, number);
        },
        nullptr, error);
}

bool SqliteRecordStore::NextSeal(const std::string& table, const std::string& station,
                                 const std::function<std::string(int64_t seq)>& canonical,
                                 RowSeal& seal, std::string& error) {
    if (!LoadKey(error)) {
        return false;
    }
    // The station's key, recorded with its name at its first seal.
    const std::string public_key = HexOf(key_->PublicKey());
    std::string recorded;
    bool found = false;
    if (!Query(
            "SELECT public_key FROM station_key WHERE station = ?1",
            [&](sqlite3_stmt* s) { BindText(s, 1, station); },
            [&](sqlite3_stmt* s) {
                recorded = ColumnText(s, 0);
                found = true;
            },
            error)) {
        return false;
    }
    if (found && recorded != public_key) {
        error = "the record holds another key for the station " + station + " than " +
                StationKeyPathFor(path_) + "; its rows are not sealed";
        return false;
    }
    if (!found && !Query(
                      "INSERT INTO station_key (station, public_key) VALUES (?1, ?2)",
                      [&](sqlite3_stmt* s) {
                          BindText(s, 1, station);
                          BindText(s, 2, public_key);
                      },
                      nullptr, error)) {
        return false;
    }
    // The last seal of the station's chain in this table.
    SealLink previous_link{};
    SealSignature previous_signature{};
    int64_t previous_seq = 0;
    bool previous_ok = true;
    const std::string last = "SELECT seal_seq, seal_link, seal_signature FROM " + table +
                             " WHERE station = ?1 AND seal_seq IS NOT NULL"
                             " ORDER BY seal_seq DESC LIMIT 1";
    if (!Query(
            last.c_str(), [&](sqlite3_stmt* s) { BindText(s, 1, station); },
            [&](sqlite3_stmt* s) {
                previous_seq = sqlite3_column_int64(s, 0);
                previous_ok = FromHex(ColumnText(s, 1), previous_link) &&
                              FromHex(ColumnText(s, 2), previous_signature);
            },
            error)) {
        return false;
    }
    if (!previous_ok) {
        error = "the last sealed row of the station " + station +
                " has no readable seal; no row is sealed after it";
        return false;
    }
    seal.seq = previous_seq + 1;
    const SealLink link = ChainLink(canonical(seal.seq), previous_link, previous_signature);
    SealSignature signature{};
    if (!key_->Sign(link, signature)) {
        error = "the station's key cannot sign";
        return false;
    }
    seal.link = HexOf(link);
    seal.signature = HexOf(signature);
    return true;
}

bool SqliteRecordStore::Query(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                              const std::function<void(sqlite3_stmt*)>& take, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        error = Describe(db_, "sealing the record");
        return false;
    }
    bind(statement);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (take) {
            take(statement);
        }
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        error = Describe(db_, "sealing the record");
        return false;
    }
    return true;
}

bool SqliteRecordStore::InTransaction(const std::function<bool(std::string&)>& work,
                                      std::string& error) {
    if (!Exec(db_, "BEGIN IMMEDIATE", "sealing the record", error)) {
        return false;
    }
    if (!work(error)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (!Exec(db_, "COMMIT", "sealing the record", error)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

bool SqliteRecordStore::Seal(const std::string& attempt_id, std::string& error) {
    if (!LoadKey(error)) {
        return false;
    }
    return InTransaction(
        [&](std::string& e) {
            return SealRow(
                " WHERE attempt_id = ?1", [&](sqlite3_stmt* s) { BindText(s, 1, attempt_id); }, e);
        },
        error);
}

bool SqliteRecordStore::SealLeftOver(std::string& error) {
    // Rows of earlier runs only: this run has sealed nothing yet.
    std::vector<std::string> left;
    if (!Query((std::string(
                    "SELECT attempt_id FROM programming_record WHERE seal_seq IS NULL AND NOT ") +
                kBeforeSealing + " ORDER BY id")
                   .c_str(),
               [](sqlite3_stmt*) {}, [&](sqlite3_stmt* s) { left.push_back(ColumnText(s, 0)); },
               error)) {
        return false;
    }
    // A row that this station did not write as it stands stays unsealed
    // (--verify-records reports it); the others are sealed all the same.
    std::string first_error;
    for (const std::string& attempt_id : left) {
        if (!Seal(attempt_id, error) && first_error.empty()) {
            first_error = error;
        }
    }
    error = first_error;
    return first_error.empty();
}

bool SqliteRecordStore::Stations(std::vector<std::string>& stations, std::string& error) {
    stations.clear();
    return EnsureTrailTable(error) &&
           Query(
               "SELECT station FROM programming_record UNION SELECT station FROM profile_changes"
               " UNION SELECT station FROM record_event ORDER BY station",
               [](sqlite3_stmt*) {}, [&](sqlite3_stmt* s) { stations.push_back(ColumnText(s, 0)); },
               error);
}

bool SqliteRecordStore::ScanSealed(const std::string& station, SealTable table, SealScan which,
                                   const SealedTaker& take, std::string& error) {
    return table == SealTable::kProfileChanges ? ScanChanges(station, which, take, error)
                                               : ScanEvents(station, which, take, error);
}

bool SqliteRecordStore::StationKeys(std::vector<StationKeyRow>& keys, std::string& error) {
    keys.clear();
    return Query(
        "SELECT station, public_key FROM station_key ORDER BY station", [](sqlite3_stmt*) {},
        [&](sqlite3_stmt* s) {
            keys.push_back({ColumnText(s, 0), ColumnText(s, 1)});
        },
        error);
}

bool SqliteRecordStore::Scan(const std::string& station, SealScan which, const ScanTaker& take,
                             std::string& error) {
    const char* tail = which == SealScan::kSealed
                           ? " WHERE station = ?1 AND seal_seq IS NOT NULL ORDER BY seal_seq, id"
                           : " WHERE station = ?1 AND seal_seq IS NULL ORDER BY id";
    return Select(
        tail, [&](sqlite3_stmt* s) { BindText(s, 1, station); },
        [&](ProgrammingRecord&& row, int64_t number) { return take(row, number); }, error);
}

}  // namespace morvane
