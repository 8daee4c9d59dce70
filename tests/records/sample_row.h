#pragma once
// A row as a station writes it, for the record tests.
#include <cstdint>
#include <string>
#include <vector>

#include "records/programming_record.h"
#include "records/record_listing.h"
#include "records/record_store.h"

namespace morvane::test {

inline ProgrammingRecord SampleRow(const std::string& started, int64_t serial, int32_t code = 0) {
    ProgrammingRecord r;
    r.started_utc = started;
    r.ended_utc = started;
    r.station = "bench-3";
    r.programmed_by = "Ann";
    r.model = "KLV21";
    r.serial = serial;
    r.firmware = "1.36.4";
    r.usb_position = 2;
    r.profile_name =
        "Fridge 2-8 \xC2\xB0"
        "C";
    r.profile_sha256 = std::string(64, 'a');
    r.result_code = code;
    r.result_text = code == 0 ? "programmed" : "failed";
    return r;
}

// Every row of `store` that matches, newest first; empty on a failure (in error).
inline std::vector<ProgrammingRecord> AllRows(IRecordStore& store, std::string& error,
                                              const RecordQuery& query = {}) {
    std::vector<ProgrammingRecord> rows;
    if (!ForEachRecord(
            store, query, 0,
            [&rows](const ProgrammingRecord& row) {
                rows.push_back(row);
                return true;
            },
            error)) {
        rows.clear();
    }
    return rows;
}

}  // namespace morvane::test
