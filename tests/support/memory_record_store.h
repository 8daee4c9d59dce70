#pragma once
// The programming record in memory, paged as the stores page it (newest
// first, keyset cursors, every filter of RecordQuery); it can be told to fail.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "records/name_match.h"
#include "records/record_store.h"

namespace morvane::testing {

class MemoryRecordStore final : public IRecordStore {
public:
    bool Write(const ProgrammingRecord& record, std::string&) override {
        rows.insert(rows.begin(), Stored{record, ++last_row_});
        return true;
    }
    // Newest first by start time, then by row number, as the stores page.
    bool ReadPage(const RecordQuery& query, const std::optional<RecordCursor>& after,
                  size_t page_size, RecordPage& page, std::string& error) override {
        ++pages_read;
        page = RecordPage();
        if (!fail.empty()) {
            error = fail;
            return false;
        }
        std::vector<const Stored*> order;
        for (const Stored& stored : rows) {
            order.push_back(&stored);
        }
        std::stable_sort(order.begin(), order.end(), [](const Stored* a, const Stored* b) {
            return a->row.started_utc != b->row.started_utc
                       ? a->row.started_utc > b->row.started_utc
                       : a->number > b->number;
        });
        for (const Stored* stored : order) {
            const ProgrammingRecord& row = stored->row;
            if (after &&
                (row.started_utc > after->started_utc ||
                 (row.started_utc == after->started_utc && stored->number >= after->row))) {
                continue;
            }
            if (!Matches(row, query)) {
                continue;
            }
            if (page.rows.size() == page_size) {
                break;
            }
            page.rows.push_back(row);
            page.next = RecordCursor{row.started_utc, stored->number};
        }
        if (page.rows.size() < page_size) {
            page.next.reset();
        }
        return true;
    }

    struct Stored {
        ProgrammingRecord row;
        int64_t number = 0;
    };
    std::vector<Stored> rows;  // newest written first
    int pages_read = 0;
    std::string fail;  // not empty: every read fails with this reason

private:
    static bool Matches(const ProgrammingRecord& row, const RecordQuery& query) {
        return (query.since_utc.empty() || row.started_utc >= query.since_utc) &&
               (query.until_utc.empty() || row.started_utc < query.until_utc) &&
               (!query.has_serial || row.serial == query.serial) &&
               (query.profile_name.empty() || row.profile_name == query.profile_name) &&
               (query.profile_contains.empty() ||
                NameContains(row.profile_name, query.profile_contains)) &&
               (query.result != ResultFilter::kProgrammed || row.result_code == 0) &&
               (query.result != ResultFilter::kFailed || row.result_code != 0);
    }
    int64_t last_row_ = 0;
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
