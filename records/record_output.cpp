#include "records/record_output.h"

#include <algorithm>
#include <array>

#include "base/json_text.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr size_t kColumns = 12;

constexpr std::array<const char*, kColumns> kNames = {
    "started_utc", "ended_utc",    "station", "programmed_by",  "model", "serial",
    "firmware",    "usb_position", "profile", "profile_sha256", "code",  "text"};

std::array<std::string, kColumns> Cells(const ProgrammingRecord& r) {
    return {r.started_utc,
            r.ended_utc,
            r.station,
            r.programmed_by,
            r.model,
            std::to_string(r.serial),
            r.firmware,
            std::to_string(r.usb_position),
            r.profile_name,
            r.profile_sha256,
            ResultCodeText(r.result_code),
            r.result_text};
}

// RFC 4180: a field with a comma, quote or line break is quoted, quotes doubled.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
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
size_t Width(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The table leaves out the end time and the fingerprint, which CSV and JSON keep.
constexpr std::array<size_t, 9> kTableColumns = {0, 2, 3, 4, 5, 6, 7, 8, 10};

void WriteTable(const std::vector<ProgrammingRecord>& rows, std::ostream& out) {
    std::vector<std::array<std::string, kColumns>> cells;
    cells.reserve(rows.size());
    std::array<size_t, kColumns> widths{};
    for (size_t c : kTableColumns) {
        widths[c] = Width(kNames[c]);
    }
    for (const auto& row : rows) {
        cells.push_back(Cells(row));
        for (size_t c : kTableColumns) {
            widths[c] = std::max(widths[c], Width(cells.back()[c]));
        }
    }
    for (size_t c : kTableColumns) {
        out << kNames[c] << std::string(widths[c] - Width(kNames[c]) + 2, ' ');
    }
    out << kNames[11] << "\n";
    for (const auto& row : cells) {
        // The text goes last, without padding.
        for (size_t c : kTableColumns) {
            out << row[c] << std::string(widths[c] - Width(row[c]) + 2, ' ');
        }
        out << row[11] << "\n";
    }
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

void WriteRecords(const std::vector<ProgrammingRecord>& rows, RecordFormat format,
                  std::ostream& out) {
    switch (format) {
        case RecordFormat::kTable:
            WriteTable(rows, out);
            break;
        case RecordFormat::kCsv:
            for (size_t c = 0; c < kColumns; ++c) {
                out << (c > 0 ? "," : "") << kNames[c];
            }
            out << "\r\n";
            for (const auto& row : rows) {
                auto cells = Cells(row);
                for (size_t c = 0; c < kColumns; ++c) {
                    out << (c > 0 ? "," : "") << CsvField(cells[c]);
                }
                out << "\r\n";
            }
            break;
        case RecordFormat::kJson:
            for (const auto& row : rows) {
                auto cells = Cells(row);
                out << "{";
                for (size_t c = 0; c < kColumns; ++c) {
                    out << (c > 0 ? "," : "") << JsonQuote(kNames[c]) << ":";
                    // Serial and position are numbers; everything else text.
                    out << (c == 5 || c == 7 ? cells[c] : JsonQuote(cells[c]));
                }
                out << "}\n";
            }
            break;
    }
}

}  // namespace morvane
