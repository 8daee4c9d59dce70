#include "records/postgres_record_store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/debug_output.h"
#include "records/connection_text.h"

namespace morvane {

namespace {

// Held while the schema is checked and made, so that stations starting at
// once do not race to create the same table.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7300116)";

constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS records_schema (version integer NOT NULL);"
    "CREATE TABLE IF NOT EXISTS programming_record ("
    " id bigserial PRIMARY KEY,"
    " attempt_id text NOT NULL UNIQUE,"
    " started_utc text NOT NULL,"
    " ended_utc text NOT NULL,"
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
    "CREATE INDEX IF NOT EXISTS programming_record_started ON programming_record (started_utc);"
    "CREATE INDEX IF NOT EXISTS programming_record_serial ON programming_record (serial);";

constexpr const char* kInsert =
    "INSERT INTO programming_record (attempt_id, started_utc, ended_utc, station, programmed_by,"
    " model, serial, firmware, usb_position, profile_name, profile_sha256, result_code,"
    " result_text) VALUES ($1, $2, $3, $4, $5, $6, $7::bigint, $8, $9::integer, $10, $11,"
    " $12::integer, $13) ON CONFLICT (attempt_id) DO NOTHING";

// Unset filters are passed as NULL and match every row.
constexpr const char* kSelect =
    "SELECT started_utc, ended_utc, station, programmed_by, model, serial, firmware,"
    " usb_position, profile_name, profile_sha256, result_code, result_text, attempt_id"
    " FROM programming_record"
    " WHERE ($1::text IS NULL OR started_utc >= $1::text)"
    " AND ($2::bigint IS NULL OR serial = $2::bigint)"
    " ORDER BY started_utc DESC, id DESC";

// libpq's message in one sentence for the operator: its first line without
// the severity ("FATAL:  "); the whole multi-line text goes to the debug
// output (MORVANE_DEBUG=1).
std::string ErrorText(PGconn* connection) {
    std::string text = connection != nullptr ? PQerrorMessage(connection) : "out of memory";
    std::string masked = MaskConnectionPassword(text);
    DebugOutput("morvane: records server: %s\n", masked.c_str());
    return OneSentence(masked);
}

// The server's notices (a WARNING before it ends the connection) are for
// developers: libpq would print them on standard error as they come.
void DebugNotice(void*, const char* message) {
    DebugOutput("morvane: records server: %s", message);
}

// Runs a statement without parameters; false with the reason in error.
bool Exec(PGconn* connection, const char* sql, const std::string& what, std::string& error) {
    PGresult* result = PQexec(connection, sql);
    ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error = what + ": " + ErrorText(connection);
        return false;
    }
    return true;
}

// The single value of a query; nothing on an error (in error).
std::optional<std::string> QueryValue(PGconn* connection, const char* sql, std::string& error) {
    PGresult* result = PQexec(connection, sql);
    std::optional<std::string> value;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
        value = PQgetisnull(result, 0, 0) != 0 ? std::string() : PQgetvalue(result, 0, 0);
    } else {
        error = "reading the schema version: " + ErrorText(connection);
    }
    PQclear(result);
    return value;
}

// The version in records_schema; 0 when the table or its row is missing.
bool SchemaVersion(PGconn* connection, int& version, std::string& error) {
    std::optional<std::string> exists =
        QueryValue(connection, "SELECT to_regclass('records_schema') IS NOT NULL", error);
    if (!exists) {
        return false;
    }
    version = 0;
    if (*exists == "t") {
        std::optional<std::string> value =
            QueryValue(connection, "SELECT max(version) FROM records_schema", error);
        if (!value) {
            return false;
        }
        version = static_cast<int>(std::strtol(value->c_str(), nullptr, 10));
    }
    return true;
}

// Checks the schema and, with `create`, makes it; one transaction.
bool EnsureSchema(PGconn* connection, bool create, std::string& error) {
    if (!Exec(connection, "BEGIN", "starting", error) ||
        !Exec(connection, kSchemaLock, "locking the schema", error)) {
        return false;
    }
    int version = 0;
    if (!SchemaVersion(connection, version, error)) {
        Exec(connection, "ROLLBACK", "", error);
        return false;
    }
    if (version > kServerRecordsSchemaVersion) {
        Exec(connection, "ROLLBACK", "", error);
        error = "the records database has schema version " + std::to_string(version) +
                ", newer than this program's " + std::to_string(kServerRecordsSchemaVersion);
        return false;
    }
    if (version < kServerRecordsSchemaVersion) {
        if (!create) {
            Exec(connection, "ROLLBACK", "", error);
            error = "the records database holds no records table";
            return false;
        }
        std::string script = std::string(kCreateSchema) +
                             "DELETE FROM records_schema; INSERT INTO records_schema VALUES (" +
                             std::to_string(kServerRecordsSchemaVersion) + ");";
        if (!Exec(connection, script.c_str(), "creating the records table", error)) {
            std::string ignored;
            Exec(connection, "ROLLBACK", "", ignored);
            return false;
        }
    }
    return Exec(connection, "COMMIT", "creating the records table", error);
}

std::string Value(PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column) != 0 ? std::string()
                                                 : std::string(PQgetvalue(result, row, column));
}

}  // namespace

std::unique_ptr<PostgresRecordStore> PostgresRecordStore::Open(const std::string& address,
                                                               bool create, std::string& error) {
    // A time-out first: one the address names itself comes later and wins.
    const std::string timeout = std::to_string(kServerConnectTimeoutSeconds);
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "morvane", address.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (connection != nullptr) {
        PQsetNoticeProcessor(connection, DebugNotice, nullptr);
    }
    std::string where = MaskConnectionPassword(address);
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        error = where + ": " + ErrorText(connection);
        PQfinish(connection);
        return nullptr;
    }
    std::unique_ptr<PostgresRecordStore> store(new PostgresRecordStore(connection));
    // Texts are UTF-8 whatever the server's own encoding.
    if (PQsetClientEncoding(connection, "UTF8") != 0 ||
        !Exec(connection, "SET client_min_messages = warning", "opening", error) ||
        !EnsureSchema(connection, create, error)) {
        if (error.empty()) {
            error = "setting the text encoding: " + ErrorText(connection);
        }
        error = where + ": " + error;
        return nullptr;
    }
    return store;
}

PostgresRecordStore::~PostgresRecordStore() {
    PQfinish(connection_);
}

bool PostgresRecordStore::Append(const ProgrammingRecord& r, std::string& error) {
    const std::string serial = std::to_string(r.serial);
    const std::string usb_position = std::to_string(r.usb_position);
    const std::string result_code = std::to_string(r.result_code);
    const char* values[] = {r.attempt_id.c_str(),   r.started_utc.c_str(),    r.ended_utc.c_str(),
                            r.station.c_str(),      r.programmed_by.c_str(),  r.model.c_str(),
                            serial.c_str(),         r.firmware.c_str(),       usb_position.c_str(),
                            r.profile_name.c_str(), r.profile_sha256.c_str(), result_code.c_str(),
                            r.result_text.c_str()};
    constexpr int kCount = sizeof values / sizeof values[0];
    // Outside an explicit transaction the insert is its own transaction.
    PGresult* result =
        PQexecParams(connection_, kInsert, kCount, nullptr, values, nullptr, nullptr, 0);
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) {
        error = "writing the record: " + ErrorText(connection_);
    }
    return ok;
}

bool PostgresRecordStore::Query(const RecordQuery& query, std::vector<ProgrammingRecord>& rows,
                                std::string& error) {
    const std::string serial = std::to_string(query.serial);
    const char* values[] = {query.since_utc.empty() ? nullptr : query.since_utc.c_str(),
                            query.has_serial ? serial.c_str() : nullptr};
    PGresult* result = PQexecParams(connection_, kSelect, 2, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        error = "reading the records: " + ErrorText(connection_);
        return false;
    }
    for (int i = 0; i < PQntuples(result); ++i) {
        ProgrammingRecord r;
        r.started_utc = Value(result, i, 0);
        r.ended_utc = Value(result, i, 1);
        r.station = Value(result, i, 2);
        r.programmed_by = Value(result, i, 3);
        r.model = Value(result, i, 4);
        r.serial = std::strtoll(Value(result, i, 5).c_str(), nullptr, 10);
        r.firmware = Value(result, i, 6);
        r.usb_position = static_cast<int>(std::strtol(Value(result, i, 7).c_str(), nullptr, 10));
        r.profile_name = Value(result, i, 8);
        r.profile_sha256 = Value(result, i, 9);
        r.result_code =
            static_cast<int32_t>(std::strtol(Value(result, i, 10).c_str(), nullptr, 10));
        r.result_text = Value(result, i, 11);
        r.attempt_id = Value(result, i, 12);
        rows.push_back(std::move(r));
    }
    PQclear(result);
    return true;
}

}  // namespace morvane
