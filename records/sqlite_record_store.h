#pragma once
// The programming record in an SQLite file: one table, WAL journal, every
// row written in its own transaction, so that a crash of the program loses at
// most the row being written and never an earlier one. The schema version is
// the database's user_version.
#include <memory>
#include <string>

#include "records/record_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morvane {

inline constexpr int kRecordsSchemaVersion = 1;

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

private:
    explicit SqliteRecordStore(sqlite3* db) : db_(db) {}
    bool Prepare(std::string& error);

    sqlite3* db_;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace morvane
