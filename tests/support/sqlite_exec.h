#pragma once
// SQL run straight on a record's SQLite file, as someone covering a fault
// would (the tamper tests): the error, or empty.
#include <sqlite3.h>

#include <string>

namespace morvane::testing {

inline std::string SqliteExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(db, 2000);
    char* message = nullptr;
    std::string error;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message != nullptr ? message : "failed";
    }
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
}

}  // namespace morvane::testing
