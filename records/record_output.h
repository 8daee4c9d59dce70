#pragma once
// --records: the rows as a table for people, CSV with a header row (RFC 4180
// quoting) or JSON, one object per line, written as they come so that a long
// record is never held in memory. Times are local with their offset, or UTC.
// Texts come from every station (a shared server), so nothing reaches a
// terminal unescaped and no CSV cell can start a spreadsheet formula.
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "records/programming_record.h"
#include "records/record_columns.h"

namespace morvane {

enum class RecordFormat { kTable, kCsv, kJson };

// "table", "csv" or "json".
std::optional<RecordFormat> ParseRecordFormat(const std::string& name);

struct RecordOutputOptions {
    RecordFormat format = RecordFormat::kTable;
    bool utc = false;       // times in UTC; else local time with its offset
    bool terminal = false;  // the output is a terminal: CSV is escaped too (a table always is)
};

// A CSV cell as no spreadsheet takes it for a formula: its start, and the
// start of every piece after a ',', ';' or tab (the separators spreadsheets
// of every language use), when it is '=', '+', '-', '@', a tab or a carriage
// return, gets a "'" in front; a plain number such as "-2" is no formula and
// stays.
std::string SpreadsheetSafe(const std::string& cell);

// A text as one CSV cell of a listing: spreadsheet-safe, escaped for a
// terminal when `terminal`, quoted (RFC 4180). Other listings than the
// programming record's (the trail of profile changes) write theirs with it.
std::string RecordCsvCell(const std::string& text, bool terminal);

// Why an existing file may not be replaced by a CSV export of the record (see
// ExistingFileCheck): the empty text for an empty file or an earlier export
// (its header row), else a reason.
std::string RecordCsvFileCheck(std::string_view head);

class RecordWriter {
public:
    RecordWriter(std::ostream& out, const RecordOutputOptions& options);
    void Write(const ProgrammingRecord& row);
    // Writes the header (once) and what is still held (a table's first rows);
    // Write calls it when due, the caller once at the end.
    void Finish();

    static constexpr size_t kColumns = kListedRecordColumnCount;
    // The table's column widths come from its first rows; later rows longer
    // than those push their line wider.
    static constexpr size_t kTableSampleRows = 200;

private:
    using Cells = std::array<std::string, kColumns>;
    Cells CellsOf(const ProgrammingRecord& row) const;
    void WriteTableRow(const Cells& cells);

    std::ostream& out_;
    RecordOutputOptions options_;
    std::vector<Cells> held_;  // the table's first rows, until the widths are known
    std::array<size_t, kColumns> widths_{};
    bool started_ = false;  // the header has been written
};

// All of `rows` through one RecordWriter.
void WriteRecords(const std::vector<ProgrammingRecord>& rows, const RecordOutputOptions& options,
                  std::ostream& out);

}  // namespace morvane
