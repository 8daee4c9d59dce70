/*
 * Walks the store page by page, each cursor leading to the next, until the rows, the limit or the
 * callback ends it.
 */
#include "records/record_listing.h"

#include <algorithm>

namespace morvane {

bool ForEachRecord(IRecordStore& store, const RecordQuery& query, size_t limit,
                   const std::function<bool(const ProgrammingRecord&)>& take, std::string& error) {
    std::optional<RecordCursor> after;
    size_t given = 0;
    for (size_t page_rows = kFirstPageRows;; page_rows = kPageRows) {
        if (limit > 0) {
            // A limit of 1050 asks for 100 rows, then min(1000, 950). The check after each page
            // returns before this can reach 0.
            page_rows = std::min(page_rows, limit - given);
        }
        RecordPage page;
        if (!store.ReadPage(query, after, page_rows, page, error)) {
            return false;
        }
        for (const ProgrammingRecord& row : page.rows) {
            if (!take(row)) {
                return true;
            }
            ++given;
        }
        if (!page.next || (limit > 0 && given >= limit)) {
            return true;
        }
        after = page.next;
    }
}

}  // namespace morvane
