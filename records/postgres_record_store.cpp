#include "records/postgres_record_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/debug_output.h"
#include "records/profile_trail_sql.h"
#include "records/record_columns.h"
#include "records/records_secrets.h"

namespace morvane {

namespace {

using Clock = std::chrono::steady_clock;

// Held while the schema is checked and made, so that stations starting at
// once do not race to create the same table.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7300116)";

// Version 2 added the operator, where a failed attempt stopped, the
// verification and the count of repeated failures; version 3 keeps the
// times as times (timestamptz), so that they are compared as times. The
// additions are no-ops on a table made by this very text. A time of an
// earlier version's row that is not one (another station may have written
// anything) becomes -infinity: it is listed as not a time and never passes a
// date bound.
constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS records_schema (version integer NOT NULL);"
    "CREATE TABLE IF NOT EXISTS programming_record ("
    " id bigserial PRIMARY KEY,"
    " attempt_id text NOT NULL UNIQUE,"
    " started_utc timestamptz NOT NULL,"
    " ended_utc timestamptz NOT NULL,"
    " station text NOT NULL,"
    " programmed_by text NOT NULL,"
    " model text NOT NULL,"
    " serial bigint NOT NULL,"
    " firmware text NOT NULL,"
    " usb_position integer NOT NULL,"
    " profile_name text NOT NULL,"
    " profile_sha256 text NOT NULL,"
    " result_code integer NOT NULL,"
    " result_text text NOT NULL);"
    "ALTER TABLE programming_record"
    " ADD COLUMN IF NOT EXISTS operator_name text NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS step text NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS command text NOT NULL DEFAULT '',"
    " ADD COLUMN IF NOT EXISTS verified text NOT NULL DEFAULT 'off',"
    " ADD COLUMN IF NOT EXISTS attempts integer NOT NULL DEFAULT 1;"
    "CREATE FUNCTION pg_temp.morvane_time(t text) RETURNS timestamptz LANGUAGE plpgsql AS $f$"
    " BEGIN"
    "  IF t ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}([.][0-9]{1,6})?Z$' THEN"
    "   RETURN t::timestamptz;"
    "  END IF;"
    "  RETURN '-infinity';"
    " EXCEPTION WHEN others THEN RETURN '-infinity';"
    " END $f$;"
    "DO $d$ BEGIN"
    " IF (SELECT data_type FROM information_schema.columns WHERE table_schema = current_schema()"
    "     AND table_name = 'programming_record' AND column_name = 'started_utc') = 'text' THEN"
    "  ALTER TABLE programming_record"
    "   ALTER COLUMN started_utc TYPE timestamptz USING pg_temp.morvane_time(started_utc),"
    "   ALTER COLUMN ended_utc TYPE timestamptz USING pg_temp.morvane_time(ended_utc);"
    " END IF;"
    " END $d$;"
    "DROP FUNCTION pg_temp.morvane_time(text);"
    "DROP INDEX IF EXISTS programming_record_started;"
    "CREATE INDEX IF NOT EXISTS programming_record_started_id"
    " ON programming_record (started_utc, id);"
    "CREATE INDEX IF NOT EXISTS programming_record_serial ON programming_record (serial);"
    // Version 4: the clock's state, the seal, the station keys.
    "ALTER TABLE programming_record"
    " ADD COLUMN IF NOT EXISTS clock_synced integer NOT NULL DEFAULT -1,"
    " ADD COLUMN IF NOT EXISTS seal_seq bigint,"
    " ADD COLUMN IF NOT EXISTS seal_link text,"
    " ADD COLUMN IF NOT EXISTS seal_signature text;"
    "CREATE INDEX IF NOT EXISTS programming_record_chain"
    " ON programming_record (station, seal_seq, id);"
    "CREATE TABLE IF NOT EXISTS station_key (station text PRIMARY KEY, public_key text NOT NULL);"
    "CREATE OR REPLACE FUNCTION morvane_keep_sealed() RETURNS trigger LANGUAGE plpgsql AS $f$"
    " BEGIN"
    "  IF TG_TABLE_NAME = 'station_key' THEN"
    "   RAISE EXCEPTION 'a station key of the record is not changed or removed';"
    "  END IF;"
    "  IF OLD.seal_seq IS NOT NULL THEN"
    "   RAISE EXCEPTION 'a sealed row of the record is not changed or removed';"
    "  END IF;"
    "  IF TG_OP = 'DELETE' THEN RETURN OLD; END IF;"
    "  RETURN NEW;"
    " END $f$;"
    "DROP TRIGGER IF EXISTS programming_record_keep_sealed ON programming_record;"
    "CREATE TRIGGER programming_record_keep_sealed BEFORE UPDATE OR DELETE ON programming_record"
    " FOR EACH ROW EXECUTE FUNCTION morvane_keep_sealed();"
    "DROP TRIGGER IF EXISTS station_key_keep ON station_key;"
    "CREATE TRIGGER station_key_keep BEFORE UPDATE OR DELETE ON station_key"
    " FOR EACH ROW EXECUTE FUNCTION morvane_keep_sealed();"
    // Version 5: the login of the account signed in.
    "ALTER TABLE programming_record"
    " ADD COLUMN IF NOT EXISTS operator_login text NOT NULL DEFAULT '';";

// Version 6: the trail of profile changes (made on its first use by version
// 5, without the account that saved, the sending state and the seal) and the
// events, both with their seals, kept as they came.
std::string ServerSchemaSql() {
    return std::string(kCreateSchema) +
           ProfileChangesTableSql(kServerTrailTimeCheck, "bigserial PRIMARY KEY") +
           "ALTER TABLE profile_changes"
           " ADD COLUMN IF NOT EXISTS operator_login text NOT NULL DEFAULT '',"
           " ADD COLUMN IF NOT EXISTS waiting integer NOT NULL DEFAULT 0,"
           " ADD COLUMN IF NOT EXISTS seal_seq bigint,"
           " ADD COLUMN IF NOT EXISTS seal_link text,"
           " ADD COLUMN IF NOT EXISTS seal_signature text;" +
           kProfileChangesChainIndex +
           "CREATE TABLE IF NOT EXISTS record_event ("
           " id bigserial PRIMARY KEY,"
           " event_id text NOT NULL UNIQUE,"
           " time_utc text NOT NULL CHECK (" +
           kServerTrailTimeCheck +
           "),"
           " station text NOT NULL,"
           " kind text NOT NULL,"
           " login text NOT NULL,"
           " full_name text NOT NULL,"
           " fields text NOT NULL,"
           " waiting integer NOT NULL DEFAULT 0,"
           " seal_seq bigint,"
           " seal_link text,"
           " seal_signature text);"
           "CREATE INDEX IF NOT EXISTS record_event_chain ON record_event (station, seal_seq, id);"
           "CREATE INDEX IF NOT EXISTS record_event_time ON record_event (time_utc, id);"
           "DROP TRIGGER IF EXISTS profile_changes_keep_sealed ON profile_changes;"
           "CREATE TRIGGER profile_changes_keep_sealed BEFORE UPDATE OR DELETE ON profile_changes"
           " FOR EACH ROW EXECUTE FUNCTION morvane_keep_sealed();"
           "DROP TRIGGER IF EXISTS record_event_keep_sealed ON record_event;"
           "CREATE TRIGGER record_event_keep_sealed BEFORE UPDATE OR DELETE ON record_event"
           " FOR EACH ROW EXECUTE FUNCTION morvane_keep_sealed();";
}

// The seal's columns after the row's own and its number.
constexpr const char* kSealColumns = "seal_seq, seal_link, seal_signature";

// A column as the listing reads it: a time in the record's own form
// ("2026-12-15T10:00:00.000Z"), -infinity or infinity as they are (no time).
std::string SelectedColumn(const RecordColumn& column) {
    if (std::string(column.sql_type) != "timestamptz") {
        return column.stored;
    }
    std::string name = column.stored;
    return "CASE WHEN isfinite(" + name + ") THEN to_char(" + name +
           " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') ELSE " + name + "::text END";
}

std::string SelectList() {
    std::string list;
    for (const RecordColumn& column : kRecordColumns) {
        list += (list.empty() ? "" : ", ") + SelectedColumn(column);
    }
    return list;
}

// Parameters are sent without types, so a column that is not text needs a cast: index 8 with
// "bigint" gives "$8::bigint", with "text" just "$8".
std::string Placeholder(int index, const char* type) {
    std::string text = "$" + std::to_string(index);
    return std::string(type) == "text" ? text : text + "::" + type;
}

// A row not sealed on the server takes a repeated failure's count, end time
// and text, and a row's seal once it comes (the rest of the row is the same);
// a sealed row stays as it is, and a row sent again as it was changes nothing.
std::string InsertSql() {
    std::string values;
    for (size_t i = 0; i < kRecordColumnCount; ++i) {
        values +=
            (i > 0 ? ", " : "") + Placeholder(static_cast<int>(i + 1), kRecordColumns[i].sql_type);
    }
    const int seal = static_cast<int>(kRecordColumnCount) + 1;
    values += ", NULLIF(" + Placeholder(seal, "bigint") + ", 0), NULLIF(" +
              Placeholder(seal + 1, "text") + ", ''), NULLIF(" + Placeholder(seal + 2, "text") +
              ", '')";
    return "INSERT INTO programming_record (" + RecordColumnList() + ", " + kSealColumns +
           ") VALUES (" + values +
           ") ON CONFLICT (attempt_id) DO UPDATE SET ended_utc = EXCLUDED.ended_utc,"
           " attempts = EXCLUDED.attempts, result_text = EXCLUDED.result_text,"
           " clock_synced = EXCLUDED.clock_synced, seal_seq = EXCLUDED.seal_seq,"
           " seal_link = EXCLUDED.seal_link, seal_signature = EXCLUDED.seal_signature"
           " WHERE programming_record.seal_seq IS NULL AND (programming_record.attempts <"
           " EXCLUDED.attempts OR EXCLUDED.seal_seq IS NOT NULL)";
}

// Row `i` of a result read with SelectList(), id and kSealColumns.
ProgrammingRecord RowOf(pg_result* result, int i) {
    ProgrammingRecord row = RecordFromColumns([result, i](size_t column) {
        return PQgetisnull(result, i, static_cast<int>(column)) != 0
                   ? std::string()
                   : std::string(PQgetvalue(result, i, static_cast<int>(column)));
    });
    const int at = static_cast<int>(kRecordColumnCount);
    auto text = [&](int column) {
        return PQgetisnull(result, i, column) != 0 ? std::string()
                                                   : std::string(PQgetvalue(result, i, column));
    };
    row.seal.seq = std::strtoll(text(at + 1).c_str(), nullptr, 10);
    row.seal.link = text(at + 2);
    row.seal.signature = text(at + 3);
    return row;
}

// kFailed means that poll itself failed. An error on the socket counts as kReady, so that the
// libpq call that follows finds and reports it.
enum class Waited { kReady, kTimedOut, kAbandoned, kFailed };

// Waits until the socket is ready for `events`, the deadline passes or the
// abandon descriptor becomes readable.
Waited WaitFor(int socket, short events, Clock::time_point deadline, int abandon_fd) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return Waited::kTimedOut;
        }
        pollfd fds[2] = {{socket, events, 0}, {abandon_fd, POLLIN, 0}};
        // The cast to milliseconds cuts off the rest, so one is added: with 4.9 ms left poll gets
        // 5 and does not give up before the deadline. A signal (EINTR) just starts another round
        // with the time left.
        int n = ::poll(fds, abandon_fd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno != EINTR) {
            return Waited::kFailed;
        }
        // Tested before the socket, so abandoning wins when both are ready. A hang-up on the
        // descriptor counts as well, since one revents bit is enough.
        if (abandon_fd >= 0 && fds[1].revents != 0) {
            return Waited::kAbandoned;
        }
        if (n > 0) {
            return Waited::kReady;
        }
    }
}

std::string WaitError(Waited waited, std::chrono::milliseconds limit) {
    if (waited == Waited::kAbandoned) {
        return "abandoned as the program closed";
    }
    if (waited == Waited::kTimedOut) {
        // Rounds up to whole seconds: 1500 ms reads as 2 s, 5000 ms as 5 s.
        return "no answer from the server within " + std::to_string((limit.count() + 999) / 1000) +
               " s";
    }
    return "waiting for the server failed";
}

// libpq's notices ("WARNING: terminating connection ...") never reach the
// terminal as they are: only the debug output gets them, masked.
void DropNotice(void* address, const char* message) {
    if (DebugOutputEnabled()) {
        std::string text =
            MaskLibraryMessage(message, *static_cast<const ConnectionText*>(address));
        DebugOutput("morvane: records server: %s", text.c_str());
    }
}

// A connect_timeout the address names itself (libpq takes at least 2 s).
std::optional<std::chrono::milliseconds> AddressTimeout(PGconn* connection) {
    // PQconninfo returns null when memory runs out, which the loop and the free both accept. A
    // value of 0 or one that is not a number leaves timeout unset, and Open falls back to
    // limits.connect.
    PQconninfoOption* options = PQconninfo(connection);
    std::optional<std::chrono::milliseconds> timeout;
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::string(o->keyword) == "connect_timeout" && o->val != nullptr && *o->val != 0) {
            long seconds = std::strtol(o->val, nullptr, 10);
            if (seconds > 0) {
                timeout = std::chrono::seconds(seconds < 2 ? 2 : seconds);
            }
        }
    }
    PQconninfoFree(options);
    return timeout;
}

// NULL becomes an empty string. EnsureSchema relies on this: max(version) of an empty table is
// NULL and so reads as version 0.
std::string Value(PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column) != 0 ? std::string()
                                                 : std::string(PQgetvalue(result, row, column));
}

}  // namespace

void PostgresRecordStore::ResultDeleter::operator()(pg_result* result) const {
    PQclear(result);
}

std::unique_ptr<PostgresRecordStore> PostgresRecordStore::Open(const std::string& address,
                                                               bool create, std::string& error,
                                                               const ServerCallLimits& limits) {
    ConnectionText text = ParseConnectionText(address);
    const std::string where = text.shown;
    // PGPASSWORD as the process started (it left the environment then): given
    // before the address, so that a password the address names wins, as
    // libpq has it with the variable.
    std::optional<std::string> password = PostgresPasswordVariable();
    const char* keywords[] = {"application_name", "password", "dbname", nullptr};
    // A null value is skipped.
    const char* values[] = {"morvane", password ? password->c_str() : nullptr, address.c_str(),
                            nullptr};
    PGconn* connection = PQconnectStartParams(keywords, values, 1);
    if (connection == nullptr) {
        error = where + ": out of memory";
        return nullptr;
    }
    std::unique_ptr<PostgresRecordStore> store(
        new PostgresRecordStore(connection, std::move(text), limits));
    PQsetNoticeProcessor(connection, DropNotice, &store->address_);
    std::chrono::milliseconds limit = AddressTimeout(connection).value_or(limits.connect);
    const Clock::time_point deadline = Clock::now() + limit;
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    while (PQstatus(connection) != CONNECTION_BAD && polled != PGRES_POLLING_OK &&
           polled != PGRES_POLLING_FAILED) {
        // The socket can change while libpq tries the next host.
        Waited waited =
            WaitFor(PQsocket(connection), polled == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                    deadline, limits.abandon_fd);
        if (waited != Waited::kReady) {
            error = where + ": " + WaitError(waited, limit);
            return nullptr;
        }
        polled = PQconnectPoll(connection);
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        error = where + ": " + store->LibraryError();
        return nullptr;
    }
    // Sending never blocks either: a full socket is waited for with the deadline.
    PQsetnonblocking(connection, 1);
    // Texts are UTF-8 whatever the server's own encoding.
    std::string ignored;
    if (!store->Call("SET client_encoding = 'UTF8'; SET client_min_messages = warning", {},
                     "opening", error) ||
        !store->EnsureSchema(create, error)) {
        error = where + ": " + error;
        return nullptr;
    }
    return store;
}

PostgresRecordStore::~PostgresRecordStore() {
    // Non-blocking: ending a connection to a hung server does not wait for it.
    PQfinish(connection_);
}

std::string PostgresRecordStore::LibraryError() {
    // Masking comes before OneSentence, which folds runs of blanks and could change a password
    // holding two blanks so that it no longer matches.
    std::string text = MaskLibraryMessage(PQerrorMessage(connection_), address_);
    DebugOutput("morvane: records server: %s\n", text.c_str());
    std::string sentence = OneSentence(text);
    return sentence.empty() ? "the server failed without saying why" : sentence;
}

PostgresRecordStore::Result PostgresRecordStore::Call(const std::string& sql,
                                                      const std::vector<std::string>& values,
                                                      const std::string& what, std::string& error) {
    // After a failed wait the statement may still be running on the server, so this connection
    // cannot take another one.
    if (broken_) {
        error = what + ": the connection was given up";
        return nullptr;
    }
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const std::string& value : values) {
        pointers.push_back(value.c_str());
    }
    // Without parameters the text may hold several statements.
    int sent = values.empty()
                   ? PQsendQuery(connection_, sql.c_str())
                   : PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                       nullptr, pointers.data(), nullptr, nullptr, 0);
    if (sent == 0) {
        error = what + ": " + LibraryError();
        return nullptr;
    }
    // One deadline for the whole call, sending and all results together; it is not renewed with
    // each wait.
    const Clock::time_point deadline = Clock::now() + limits_.statement;
    auto wait = [&](short events) {
        Waited waited = WaitFor(PQsocket(connection_), events, deadline, limits_.abandon_fd);
        if (waited != Waited::kReady) {
            broken_ = true;
            error = what + ": " + WaitError(waited, limits_.statement);
        }
        return waited == Waited::kReady;
    };
    // PQflush returns 0 when all is sent, 1 when data is left and -1 on failure. Readable counts
    // too: the server may be stuck sending and take nothing more until PQconsumeInput has read its
    // output.
    for (int flushed = PQflush(connection_); flushed != 0; flushed = PQflush(connection_)) {
        if (flushed < 0 || !wait(POLLOUT | POLLIN)) {
            if (flushed < 0) {
                error = what + ": " + LibraryError();
            }
            return nullptr;
        }
        PQconsumeInput(connection_);
    }
    // Every statement's result is read; the first failure is the answer.
    Result answer;
    bool failed = false;
    for (;;) {
        // PQgetResult blocks while libpq is busy, and then the deadline would not hold; so it is
        // called only when PQisBusy says no.
        while (PQisBusy(connection_) != 0) {
            if (!wait(POLLIN)) {
                return nullptr;
            }
            if (PQconsumeInput(connection_) == 0) {
                error = what + ": " + LibraryError();
                return nullptr;
            }
        }
        // A null result marks the end of the query. It has to be reached even after a failed
        // statement, since libpq accepts no new query before it.
        Result result(PQgetResult(connection_));
        if (!result) {
            break;
        }
        ExecStatusType status = PQresultStatus(result.get());
        if (!failed && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            failed = true;
            std::string sentence =
                OneSentence(MaskLibraryMessage(PQresultErrorMessage(result.get()), address_));
            DebugOutput("morvane: records server: %s\n",
                        MaskLibraryMessage(PQresultErrorMessage(result.get()), address_).c_str());
            error = what + ": " + (sentence.empty() ? LibraryError() : sentence);
        }
        if (!failed) {
            // Each success replaces the one before, so a text with several statements yields the
            // result of its last one.
            answer = std::move(result);
        }
    }
    return failed ? nullptr : std::move(answer);
}

bool PostgresRecordStore::EnsureSchema(bool create, std::string& error) {
    // On any failure the store is dropped, and closing the connection ends
    // the transaction.
    if (!Call(std::string("BEGIN;") + kSchemaLock, {}, "locking the schema", error)) {
        return false;
    }
    Result exists = Call("SELECT to_regclass('records_schema') IS NOT NULL", {},
                         "reading the schema version", error);
    if (!exists) {
        return false;
    }
    int version = 0;
    if (Value(exists.get(), 0, 0) == "t") {
        Result value = Call("SELECT max(version) FROM records_schema", {},
                            "reading the schema version", error);
        if (!value) {
            return false;
        }
        version = static_cast<int>(std::strtol(Value(value.get(), 0, 0).c_str(), nullptr, 10));
    }
    if (version > kServerRecordsSchemaVersion) {
        error = "the records database has schema version " + std::to_string(version) +
                ", newer than this program's " + std::to_string(kServerRecordsSchemaVersion);
        return false;
    }
    if (version < kServerRecordsSchemaVersion) {
        if (!create) {
            error = version == 0 ? "the records database holds no records table"
                                 : "the records database has the older schema version " +
                                       std::to_string(version) +
                                       "; the next station that sends a row brings it up to date";
            return false;
        }
        std::string script = ServerSchemaSql() +
                             "DELETE FROM records_schema; INSERT INTO records_schema VALUES (" +
                             std::to_string(kServerRecordsSchemaVersion) + ");";
        if (!Call(script, {}, "creating the records table", error)) {
            return false;
        }
    }
    return static_cast<bool>(Call("COMMIT", {}, "creating the records table", error));
}

bool PostgresRecordStore::Write(const ProgrammingRecord& r, std::string& error) {
    static const std::string kInsert = InsertSql();
    std::vector<std::string> values = RecordValues(r);
    values.push_back(std::to_string(r.seal.seq));
    values.push_back(r.seal.link);
    values.push_back(r.seal.signature);
    // Outside an explicit transaction the statement is its own transaction.
    return static_cast<bool>(Call(kInsert, values, "writing the record", error));
}

bool PostgresRecordStore::PutStationKey(const StationKeyRow& key, std::string& error) {
    if (!Call("INSERT INTO station_key (station, public_key) VALUES ($1, $2)"
              " ON CONFLICT (station) DO NOTHING",
              {key.station, key.public_key}, "recording the station's key", error)) {
        return false;
    }
    Result held = Call("SELECT public_key FROM station_key WHERE station = $1", {key.station},
                       "recording the station's key", error);
    if (!held) {
        return false;
    }
    if (PQntuples(held.get()) != 1 || Value(held.get(), 0, 0) != key.public_key) {
        error = "the server holds another key for the station " + key.station +
                "; its rows are not sent (a station of the same name, or this one's key made "
                "anew)";
        return false;
    }
    return true;
}

bool PostgresRecordStore::Stations(std::vector<std::string>& stations, std::string& error) {
    stations.clear();
    Result result = Call(
        "SELECT station FROM programming_record UNION SELECT station FROM profile_changes"
        " UNION SELECT station FROM record_event ORDER BY station",
        {}, "reading the records", error);
    if (!result) {
        return false;
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        stations.push_back(Value(result.get(), i, 0));
    }
    return true;
}

bool PostgresRecordStore::StationKeys(std::vector<StationKeyRow>& keys, std::string& error) {
    keys.clear();
    Result result = Call("SELECT station, public_key FROM station_key ORDER BY station", {},
                         "reading the station keys", error);
    if (!result) {
        return false;
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        keys.push_back({Value(result.get(), i, 0), Value(result.get(), i, 1)});
    }
    return true;
}

bool PostgresRecordStore::Scan(const std::string& station, SealScan which, const ScanTaker& take,
                               std::string& error) {
    static const std::string kSelect =
        "SELECT " + SelectList() + ", id, " + kSealColumns + " FROM programming_record";
    const std::string tail =
        which == SealScan::kSealed
            ? " WHERE station = $1 AND seal_seq IS NOT NULL ORDER BY seal_seq, id"
            : " WHERE station = $1 AND seal_seq IS NULL ORDER BY id";
    return ScanCursor(
        kSelect + tail, {station},
        [&take](pg_result* result, int i) {
            return take(RowOf(result, i),
                        std::strtoll(Value(result, i, static_cast<int>(kRecordColumnCount)).c_str(),
                                     nullptr, 10));
        },
        error);
}

bool PostgresRecordStore::ScanCursor(const std::string& select,
                                     const std::vector<std::string>& values,
                                     const std::function<bool(pg_result*, int)>& take,
                                     std::string& error) {
    // A cursor, read a batch at a time: the rows of a station may be millions.
    static constexpr int kScanBatch = 5000;
    if (!Call("BEGIN", {}, "reading the records", error)) {
        return false;
    }
    bool ok = static_cast<bool>(Call("DECLARE morvane_scan NO SCROLL CURSOR FOR " + select, values,
                                     "reading the records", error));
    bool more = ok;
    while (more) {
        Result batch = Call("FETCH FORWARD " + std::to_string(kScanBatch) + " FROM morvane_scan",
                            {}, "reading the records", error);
        if (!batch) {
            ok = false;
            break;
        }
        const int rows = PQntuples(batch.get());
        for (int i = 0; i < rows && more; ++i) {
            more = take(batch.get(), i);
        }
        more = more && rows == kScanBatch;
    }
    std::string ignored;
    Call(ok ? "COMMIT" : "ROLLBACK", {}, "reading the records", ok ? error : ignored);
    return ok;
}

bool PostgresRecordStore::ScanSealed(const std::string& station, SealTable table, SealScan which,
                                     const SealedTaker& take, std::string& error) {
    return table == SealTable::kProfileChanges ? ScanChanges(station, which, take, error)
                                               : ScanEvents(station, which, take, error);
}

bool PostgresRecordStore::ReadPage(const RecordQuery& query,
                                   const std::optional<RecordCursor>& after, size_t page_size,
                                   RecordPage& page, std::string& error) {
    page = RecordPage();
    static const std::string kSelectList = SelectList();
    PageSql sql = BuildPageSql(query, after, page_size, Placeholder, [](const char* column) {
        return std::string("isfinite(") + column + ")";
    });
    Result result = Call(
        "SELECT " + kSelectList + ", id, " + kSealColumns + " FROM programming_record" + sql.tail,
        sql.values, "reading the records", error);
    if (!result) {
        return false;
    }
    const int rows = PQntuples(result.get());
    for (int i = 0; i < rows; ++i) {
        page.rows.push_back(RowOf(result.get(), i));
    }
    if (page_size > 0 && static_cast<size_t>(rows) == page_size) {
        page.next = RecordCursor{
            page.rows.back().started_utc,
            std::strtoll(
                Value(result.get(), rows - 1, static_cast<int>(kRecordColumnCount)).c_str(),
                nullptr, 10)};
    }
    return true;
}

}  // namespace morvane
