#pragma once
// Where programming records are kept. The SQLite file is the store of one
// station (sqlite_record_store.h); the records server keeps those of many
// (postgres_record_store.h).
#include <cstddef>
#include <optional>
#include <string>

#include "records/programming_record.h"

namespace morvane {

class IRecordStore {
public:
    virtual ~IRecordStore() = default;
    // Adds the row in its own transaction or, when the store holds a row of
    // the same attempt id, brings that row's attempt count and end time up to
    // this one's (a failure repeated on one logger stays one row). False with
    // the reason in error.
    virtual bool Write(const ProgrammingRecord& record, std::string& error) = 0;
    // At most page_size rows that match, newest first, starting after
    // `after` (from the first row when none). False with the reason in error.
    virtual bool ReadPage(const RecordQuery& query, const std::optional<RecordCursor>& after,
                          size_t page_size, RecordPage& page, std::string& error) = 0;
    // True when the file this store was opened on has been removed or
    // replaced since: rows written now would vanish with it.
    virtual bool Gone() const { return false; }
};

}  // namespace morvane
