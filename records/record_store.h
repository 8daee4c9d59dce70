#pragma once
// Where programming records are kept. The SQLite file is the store of one
// station (sqlite_record_store.h).
#include <string>
#include <vector>

#include "records/programming_record.h"

namespace morvane {

class IRecordStore {
public:
    virtual ~IRecordStore() = default;
    // Adds one row in its own transaction; false with the reason in error.
    virtual bool Append(const ProgrammingRecord& record, std::string& error) = 0;
    // The rows that match, newest first; false with the reason in error.
    virtual bool Query(const RecordQuery& query, std::vector<ProgrammingRecord>& rows,
                       std::string& error) = 0;
};

}  // namespace morvane
