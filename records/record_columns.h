#pragma once
// The columns of the programming record as both stores (the station's SQLite
// file and the records server) hold them, and the listing query they share.
// Values travel as text: SQLite gives integer columns their type by affinity,
// PostgreSQL by the casts in the statement.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/programming_record.h"

namespace morvane {

// The columns a row is written with, in the order of RecordValues.
inline constexpr size_t kRecordColumnCount = 18;
extern const char* const kRecordColumns[kRecordColumnCount];

// "attempt_id, started_utc, ..." in that order.
std::string RecordColumnList();

// The row's values in the order of kRecordColumns.
std::vector<std::string> RecordValues(const ProgrammingRecord& record);

// A row from its columns as text, in the order of kRecordColumns.
ProgrammingRecord RecordFromColumns(const std::function<std::string(size_t column)>& text);

// The part of a listing after "FROM programming_record": the filters, newest
// first, the keyset cursor and the page size. Outside values only become
// parameters: `placeholder(n, type)` writes the n-th (1-based) as the store
// spells it ("?1", "$1::bigint"); their texts are in `values`.
struct PageSql {
    std::string tail;
    std::vector<std::string> values;
};
PageSql BuildPageSql(const RecordQuery& query, const std::optional<RecordCursor>& after,
                     size_t page_size,
                     const std::function<std::string(int index, const char* type)>& placeholder);

}  // namespace morvane
