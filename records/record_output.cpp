#include "records/record_output.h"

#include <algorithm>

#include "base/json_text.h"
#include "base/terminal_text.h"
#include "base/utf8.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr size_t kColumns = RecordWriter::kColumns;

// The listed columns, in their order.
constexpr std::array<const RecordColumn*, kColumns> kListed = [] {
    std::array<const RecordColumn*, kColumns> listed{};
    size_t n = 0;
    for (const RecordColumn& column : kRecordColumns) {
        if (column.listed != nullptr) {
            listed[n++] = &column;
        }
    }
    listed[n] = &kSealedColumn;
    return listed;
}();

// A column stored as a number is a JSON number (serial, position, attempts)
// unless it is shown otherwise (the result code); everything else is text.
bool IsNumberColumn(size_t column) {
    return kListed[column]->shown == ColumnShown::kAsStored &&
           std::string(kListed[column]->sql_type) != "text";
}

// The listed columns the table has as `cell`, in their order.
std::vector<size_t> TableColumns(TableCell cell) {
    std::vector<size_t> columns;
    for (size_t c = 0; c < kColumns; ++c) {
        if (kListed[c]->table == cell) {
            columns.push_back(c);
        }
    }
    return columns;
}

// RFC 4180, every text quoted (quotes doubled), so that no reader splits a
// text at a separator of its own; numbers as they are.
std::string CsvField(const std::string& text, bool number) {
    if (number) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Characters, not bytes, so that UTF-8 names line up.
bool IsPlainNumber(const std::string& text) {
    size_t digits = text.find_first_not_of('-') == 1 ? 1 : 0;
    return text.size() > digits &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

}  // namespace

std::optional<RecordFormat> ParseRecordFormat(const std::string& name) {
    if (name == "table") {
        return RecordFormat::kTable;
    }
    if (name == "csv") {
        return RecordFormat::kCsv;
    }
    if (name == "json") {
        return RecordFormat::kJson;
    }
    return std::nullopt;
}

std::string SpreadsheetSafe(const std::string& cell) {
    // Spreadsheets split at ',', ';' or a tab, whichever their language
    // uses: the cell's start and each piece after a separator that would
    // start a formula gets the "'".
    constexpr std::string_view kSeparators = ",;\t";
    constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    std::string out;
    out.reserve(cell.size() + 1);
    for (size_t i = 0; i < cell.size(); ++i) {
        bool piece_start = i == 0 || kSeparators.find(cell[i - 1]) != std::string_view::npos;
        if (piece_start && kFormulaStarts.find(cell[i]) != std::string_view::npos) {
            size_t end = std::min(cell.find_first_of(kSeparators, i + 1), cell.size());
            if (!IsPlainNumber(cell.substr(i, end - i))) {
                out += '\'';
            }
        }
        out += cell[i];
    }
    return out;
}

std::string RecordCsvCell(const std::string& text, bool terminal) {
    std::string cell = SpreadsheetSafe(text);
    if (terminal) {
        cell = TerminalSafe(cell, LineBreaks::kKeep);
    }
    return CsvField(cell, false);
}

namespace {

std::string CsvHeader() {
    std::string header;
    for (size_t c = 0; c < kColumns; ++c) {
        header += (c > 0 ? "," : "") + std::string(kListed[c]->listed);
    }
    return header + "\r\n";
}

}  // namespace

std::string RecordCsvFileCheck(std::string_view head) {
    // The first column's name is the mark: an export of an older version
    // has fewer columns after it.
    const std::string first = std::string(kListed[0]->listed) + ",";
    if (head.empty() || head.rfind(first, 0) == 0) {
        return {};
    }
    return "exists and is not a CSV export of the record (which starts with \"" + first + "\")";
}

RecordWriter::RecordWriter(std::ostream& out, const RecordOutputOptions& options)
    : out_(out), options_(options) {}

RecordWriter::Cells RecordWriter::CellsOf(const ProgrammingRecord& r) const {
    const TimeStyle style =
        options_.format == RecordFormat::kTable ? TimeStyle::kTable : TimeStyle::kIso;
    Cells cells;
    for (size_t c = 0; c < kColumns; ++c) {
        switch (kListed[c]->shown) {
            case ColumnShown::kAsStored:
                cells[c] = kListed[c]->value(r);
                break;
            case ColumnShown::kTime:
                cells[c] = ShownTime(kListed[c]->value(r), options_.utc, style);
                break;
            case ColumnShown::kResultCode:
                cells[c] = ResultCodeText(r.result_code);
                break;
            case ColumnShown::kFingerprint:
                cells[c] = options_.format == RecordFormat::kTable
                               ? kListed[c]->value(r).substr(0, kShownFingerprintDigits)
                               : kListed[c]->value(r);
                break;
        }
    }
    return cells;
}

void RecordWriter::WriteTableRow(const Cells& cells) {
    static const std::vector<size_t> kShown = TableColumns(TableCell::kShown);
    static const std::vector<size_t> kLast = TableColumns(TableCell::kLast);
    for (size_t c : kShown) {
        out_ << cells[c]
             << std::string(
                    widths_[c] > Utf8Length(cells[c]) ? widths_[c] - Utf8Length(cells[c]) + 2 : 2,
                    ' ');
    }
    for (size_t c : kLast) {
        out_ << cells[c];
    }
    out_ << "\n";
}

void RecordWriter::Write(const ProgrammingRecord& row) {
    Cells cells = CellsOf(row);
    switch (options_.format) {
        case RecordFormat::kTable:
            for (std::string& cell : cells) {
                cell = TerminalSafe(cell);
            }
            if (!started_ && held_.size() < kTableSampleRows) {
                held_.push_back(std::move(cells));
                return;
            }
            Finish();
            WriteTableRow(cells);
            return;
        case RecordFormat::kCsv:
            Finish();  // the header row
            for (size_t c = 0; c < kColumns; ++c) {
                std::string cell = SpreadsheetSafe(cells[c]);
                if (options_.terminal) {
                    cell = TerminalSafe(cell, LineBreaks::kKeep);
                }
                out_ << (c > 0 ? "," : "") << CsvField(cell, IsNumberColumn(c));
            }
            out_ << "\r\n";
            return;
        case RecordFormat::kJson:
            out_ << "{";
            for (size_t c = 0; c < kColumns; ++c) {
                out_ << (c > 0 ? "," : "") << JsonQuote(kListed[c]->listed) << ":"
                     << (IsNumberColumn(c) ? cells[c] : JsonQuote(cells[c]));
            }
            out_ << "}\n";
            return;
    }
}

void RecordWriter::Finish() {
    if (started_) {
        return;
    }
    started_ = true;
    if (options_.format == RecordFormat::kCsv) {
        out_ << CsvHeader();
        return;
    }
    if (options_.format != RecordFormat::kTable) {
        return;
    }
    for (size_t c = 0; c < kColumns; ++c) {
        widths_[c] = Utf8Length(kListed[c]->listed);
        for (const Cells& cells : held_) {
            widths_[c] = std::max(widths_[c], Utf8Length(cells[c]));
        }
    }
    Cells header;
    for (size_t c = 0; c < kColumns; ++c) {
        header[c] = kListed[c]->listed;
    }
    WriteTableRow(header);
    for (const Cells& cells : held_) {
        WriteTableRow(cells);
    }
    held_.clear();
    held_.shrink_to_fit();
}

void WriteRecords(const std::vector<ProgrammingRecord>& rows, const RecordOutputOptions& options,
                  std::ostream& out) {
    RecordWriter writer(out, options);
    for (const ProgrammingRecord& row : rows) {
        writer.Write(row);
    }
    // Without this, a table no longer than the sample would print nothing and an empty CSV would
    // lack its header.
    writer.Finish();
}

}  // namespace morvane
