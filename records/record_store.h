#pragma once
// Where programming records are kept. The SQLite file is the store of one
// station (sqlite_record_store.h); the records server keeps those of many
// (postgres_record_store.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/programming_record.h"

namespace morvane {

// A station's public key as the record keeps it (64 hexadecimal digits).
struct StationKeyRow {
    std::string station;
    std::string public_key;
};

// Which rows of one station a scan for --verify-records takes.
enum class SealScan {
    kSealed,    // sealed rows by their place in the chain (seq), then row number
    kUnsealed,  // rows without a seal, by row number
};

// Gets each row of a scan and the store's own row number; false ends it.
using ScanTaker = std::function<bool(const ProgrammingRecord& row, int64_t row_number)>;

// The tables beside the attempts whose rows are sealed, each in a chain of
// every station of its own.
enum class SealTable {
    kProfileChanges,
    kEvents,
};

// A sealed (or unsealed) row of such a table as --verify-records checks it.
struct SealedRow {
    std::string canonical;  // row_seal.h
    RowSeal seal;
    std::string description;  // how a report names the row: "(event 3f2a..., ...)"
};
using SealedTaker = std::function<bool(const SealedRow& row, int64_t row_number)>;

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

    // Seals the row of this attempt (row_seal.h): it becomes the next of its
    // station's chain and is never changed again. A sealed row stays as it is.
    // Stores that do not seal (a server receives sealed rows) do nothing.
    virtual bool Seal(const std::string& attempt_id, std::string& error) {
        (void)attempt_id;
        (void)error;
        return true;
    }
    // Seals what an earlier run left unsealed (it ended before its last run
    // of failures did), oldest first; rows written before rows were sealed
    // stay as they are.
    virtual bool SealLeftOver(std::string& error) {
        (void)error;
        return true;
    }

    // For --verify-records: every station that has rows, the keys the record
    // holds, and the rows of one station in the scan's order, streamed.
    // A store that keeps no seals has neither stations nor keys to check.
    virtual bool Stations(std::vector<std::string>& stations, std::string& error) {
        stations.clear();
        (void)error;
        return true;
    }
    virtual bool StationKeys(std::vector<StationKeyRow>& keys, std::string& error) {
        keys.clear();
        (void)error;
        return true;
    }
    virtual bool Scan(const std::string& station, SealScan which, const ScanTaker& take,
                      std::string& error) {
        (void)station, (void)which, (void)take, (void)error;
        return true;
    }
    // The same for the rows of `table`; Stations names every station that
    // has a row in any of them.
    virtual bool ScanSealed(const std::string& station, SealTable table, SealScan which,
                            const SealedTaker& take, std::string& error) {
        (void)station, (void)table, (void)which, (void)take, (void)error;
        return true;
    }
};

}  // namespace morvane
