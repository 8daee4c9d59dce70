#pragma once
// The programming record in an SQLite file: one table, WAL journal, every
// row written in its own transaction, so that a crash of the program loses at
// most the row being written and never an earlier one. The schema version is
// the database's user_version.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/record_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morvane {

inline constexpr int kRecordsSchemaVersion = 2;

class SqliteRecordStore final : public IRecordStore {
public:
    // Opens the database at path. With `create`, the file, its folder and the
    // table are made when missing; without, a missing file is an error.
    // nullptr with the reason in error (also for a file of a newer schema).
    static std::unique_ptr<SqliteRecordStore> Open(const std::string& path, bool create,
                                                   std::string& error);
    ~SqliteRecordStore() override;
    SqliteRecordStore(const SqliteRecordStore&) = delete;
    SqliteRecordStore& operator=(const SqliteRecordStore&) = delete;

    bool Append(const ProgrammingRecord& record, std::string& error) override;
    bool Query(const RecordQuery& query, std::vector<ProgrammingRecord>& rows,
               std::string& error) override;

    // While a records server is configured, rows are written as waiting to be
    // sent to it (record_forwarder.h).
    void SetWaitingForServer(bool waiting) { waiting_ = waiting; }
    // At most `limit` waiting rows, oldest first.
    bool Waiting(int limit, std::vector<ProgrammingRecord>& rows, std::string& error);
    // The row of this attempt no longer waits.
    bool MarkSent(const std::string& attempt_id, std::string& error);

private:
    explicit SqliteRecordStore(sqlite3* db) : db_(db) {}
    bool Prepare(std::string& error);
    bool Select(const std::string& where, const std::function<void(sqlite3_stmt*)>& bind,
                std::vector<ProgrammingRecord>& rows, std::string& error);

    sqlite3* db_;
    sqlite3_stmt* insert_ = nullptr;
    bool waiting_ = false;
};

}  // namespace morvane
