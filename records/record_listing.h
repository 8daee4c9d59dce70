#pragma once
// Reading the record for a listing: every row that matches, newest first,
// fetched page by page through IRecordStore::ReadPage, so that memory stays
// the same whatever the number of rows and the first rows come at once.
#include <cstddef>
#include <functional>
#include <string>

#include "records/record_store.h"

namespace morvane {

// Rows of the first page (small, so that the first row shows at once) and of
// every later one.
inline constexpr size_t kFirstPageRows = 100;
inline constexpr size_t kPageRows = 1000;

// Hands each matching row to `take`, newest first, at most `limit` of them
// (0: every row). `take` returns false to stop (the output was closed).
// False with the reason in error when the store failed.
bool ForEachRecord(IRecordStore& store, const RecordQuery& query, size_t limit,
                   const std::function<bool(const ProgrammingRecord&)>& take, std::string& error);

}  // namespace morvane
