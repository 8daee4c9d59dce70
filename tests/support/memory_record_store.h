#pragma once
// The programming record in memory, listed as the SQLite store lists it
// (newest first, by start time and serial); it can be told to fail.
#include <cstdio>
#include <string>
#include <vector>

#include "records/record_store.h"

namespace morvane::testing {

class MemoryRecordStore final : public IRecordStore {
public:
    bool Append(const ProgrammingRecord& record, std::string&) override {
        rows.insert(rows.begin(), record);
        return true;
    }
    bool Query(const RecordQuery& query, std::vector<ProgrammingRecord>& out,
               std::string& error) override {
        ++queries;
        if (!fail.empty()) {
            error = fail;
            return false;
        }
        for (const auto& row : rows) {
            if ((query.since_utc.empty() || row.started_utc >= query.since_utc) &&
                (!query.has_serial || row.serial == query.serial)) {
                out.push_back(row);
            }
        }
        return true;
    }

    std::vector<ProgrammingRecord> rows;  // newest first
    int queries = 0;
    std::string fail;  // not empty: every Query fails with this reason
};

// Row i of a record with one row an hour from 2026-12-01 00:00 UTC on:
// serial 5000 + i, every fifth failed, odd rows "Cold room", even "Freezer".
inline ProgrammingRecord HourlyRow(int i) {
    ProgrammingRecord row;
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-%02dT%02d:00:00.000Z", 1 + i / 24, i % 24);
    row.started_utc = time;
    row.ended_utc = time;
    row.serial = 5000 + i;
    row.model = "KLV20";
    row.profile_name = i % 2 ? "Cold room" : "Freezer";
    row.result_code = i % 5 == 0 ? static_cast<int32_t>(0x80020005) : 0;
    row.result_text = row.result_code != 0 ? "the logger refused" : "programmed";
    row.usb_position = 1 + i % 8;
    row.operator_name = "Ann";
    row.verified = "yes";
    return row;
}

}  // namespace morvane::testing
