#pragma once
// --records: the rows as a table for people, CSV with a header row (RFC 4180
// quoting) or JSON, one object per line.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "records/programming_record.h"

namespace morvane {

enum class RecordFormat { kTable, kCsv, kJson };

// "table", "csv" or "json".
std::optional<RecordFormat> ParseRecordFormat(const std::string& name);

void WriteRecords(const std::vector<ProgrammingRecord>& rows, RecordFormat format,
                  std::ostream& out);

}  // namespace morvane
