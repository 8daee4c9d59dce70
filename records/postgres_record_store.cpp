#include "records/postgres_record_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/debug_output.h"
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
    " ADD COLUMN IF NOT EXISTS attempts integer NOT NULL DEFAULT 1,"
    " ADD COLUMN IF NOT EXISTS operator_login text NOT NULL DEFAULT '';"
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
    "CREATE INDEX IF NOT EXISTS programming_record_serial ON programming_record (serial);";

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

std::string Placeholder(int index, const char* type) {
    std::string text = "$" + std::to_string(index);
    return std::string(type) == "text" ? text : text + "::" + type;
}

// A repeated failure raises the count and the end time of its row; a row
// sent again as it was changes nothing.
std::string InsertSql() {
    std::string values;
    for (size_t i = 0; i < kRecordColumnCount; ++i) {
        values +=
            (i > 0 ? ", " : "") + Placeholder(static_cast<int>(i + 1), kRecordColumns[i].sql_type);
    }
    return "INSERT INTO programming_record (" + RecordColumnList() + ") VALUES (" + values +
           ") ON CONFLICT (attempt_id) DO UPDATE SET ended_utc = EXCLUDED.ended_utc,"
           " attempts = EXCLUDED.attempts, result_text = EXCLUDED.result_text"
           " WHERE programming_record.attempts < EXCLUDED.attempts";
}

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
        int n = ::poll(fds, abandon_fd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno != EINTR) {
            return Waited::kFailed;
        }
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
    std::string text = MaskLibraryMessage(PQerrorMessage(connection_), address_);
    DebugOutput("morvane: records server: %s\n", text.c_str());
    std::string sentence = OneSentence(text);
    return sentence.empty() ? "the server failed without saying why" : sentence;
}

PostgresRecordStore::Result PostgresRecordStore::Call(const std::string& sql,
                                                      const std::vector<std::string>& values,
                                                      const std::string& what, std::string& error) {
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
    const Clock::time_point deadline = Clock::now() + limits_.statement;
    auto wait = [&](short events) {
        Waited waited = WaitFor(PQsocket(connection_), events, deadline, limits_.abandon_fd);
        if (waited != Waited::kReady) {
            broken_ = true;
            error = what + ": " + WaitError(waited, limits_.statement);
        }
        return waited == Waited::kReady;
    };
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
        while (PQisBusy(connection_) != 0) {
            if (!wait(POLLIN)) {
                return nullptr;
            }
            if (PQconsumeInput(connection_) == 0) {
                error = what + ": " + LibraryError();
                return nullptr;
            }
        }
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
        std::string script = std::string(kCreateSchema) +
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
    // Outside an explicit transaction the statement is its own transaction.
    return static_cast<bool>(Call(kInsert, RecordValues(r), "writing the record", error));
}

bool PostgresRecordStore::ReadPage(const RecordQuery& query,
                                   const std::optional<RecordCursor>& after, size_t page_size,
                                   RecordPage& page, std::string& error) {
    page = RecordPage();
    static const std::string kSelectList = SelectList();
    PageSql sql = BuildPageSql(query, after, page_size, Placeholder, [](const char* column) {
        return std::string("isfinite(") + column + ")";
    });
    Result result = Call("SELECT " + kSelectList + ", id FROM programming_record" + sql.tail,
                         sql.values, "reading the records", error);
    if (!result) {
        return false;
    }
    const int rows = PQntuples(result.get());
    for (int i = 0; i < rows; ++i) {
        page.rows.push_back(RecordFromColumns([&result, i](size_t column) {
            return Value(result.get(), i, static_cast<int>(column));
        }));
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
