#pragma once
// The programming record of many stations on a PostgreSQL server: the same
// table as a station's SQLite file, created when missing, every row its own
// transaction. A row carries the attempt's unique id, and a row whose id the
// server holds already is not added again, so a row sent twice (the answer to
// a commit lost on the way back) is kept once. Values reach the server only as
// statement parameters.
#include <memory>
#include <string>

#include "records/record_store.h"

struct pg_conn;

namespace morvane {

// The server's schema version, kept in the table records_schema.
inline constexpr int kServerRecordsSchemaVersion = 1;

// How long a connection attempt may take when the address does not say
// (connect_timeout); an unreachable server must not hold the record for long.
inline constexpr int kServerConnectTimeoutSeconds = 5;

class PostgresRecordStore final : public IRecordStore {
public:
    // Connects to `address` (a postgresql:// URI or libpq key=value text).
    // With `create`, the table is made when missing. nullptr with the reason
    // in error; the reason never holds the password.
    static std::unique_ptr<PostgresRecordStore> Open(const std::string& address, bool create,
                                                     std::string& error);
    ~PostgresRecordStore() override;
    PostgresRecordStore(const PostgresRecordStore&) = delete;
    PostgresRecordStore& operator=(const PostgresRecordStore&) = delete;

    // Adds the row unless the server has its attempt id already (both succeed).
    bool Append(const ProgrammingRecord& record, std::string& error) override;
    bool Query(const RecordQuery& query, std::vector<ProgrammingRecord>& rows,
               std::string& error) override;

private:
    explicit PostgresRecordStore(pg_conn* connection) : connection_(connection) {}

    pg_conn* connection_;
};

}  // namespace morvane
