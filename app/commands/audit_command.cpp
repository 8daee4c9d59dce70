#include "app/commands/audit_command.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>

#include "app/commands/records_command.h"
#include "app/station/profile_trail_writer.h"
#include "base/json_text.h"
#include "base/terminal_text.h"
#include "base/utf8.h"
#include "records/profile_trail.h"
#include "records/record_output.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

// The listed fields, in their order (the element's bytes are kept for later
// diffs, not listed).
constexpr std::array<const char*, 10> kHeader = {
    "time", "station", "operator",           "profile",          "previous_name", "action",
    "keys", "reason",  "fingerprint_before", "fingerprint_after"};
constexpr size_t kKeysColumn = 6;
// The table shows this many hex digits of a fingerprint, as the other listings do.
constexpr size_t kShortFingerprint = 12;
constexpr char kArrow[] = "\xE2\x86\x92";  // U+2192

std::array<std::string, kHeader.size()> Cells(const ProfileChangeRow& row, bool utc,
                                              TimeStyle style, bool short_fingerprints) {
    auto fingerprint = [short_fingerprints](const std::string& hex) {
        return short_fingerprints ? hex.substr(0, kShortFingerprint) : hex;
    };
    return {ShownTime(row.time_utc, utc, style),
            row.station,
            row.operator_name,
            row.profile_name,
            row.previous_name,
            row.action,
            KeyChangesText(row.keys, kArrow),
            row.reason,
            fingerprint(row.fingerprint_before),
            fingerprint(row.fingerprint_after)};
}

void WriteTable(const std::vector<ProfileChangeRow>& rows, bool utc, std::ostream& out) {
    std::vector<std::array<std::string, kHeader.size()>> table;
    std::array<std::string, kHeader.size()> header;
    std::copy(kHeader.begin(), kHeader.end(), header.begin());
    table.push_back(header);
    for (const ProfileChangeRow& row : rows) {
        auto cells = Cells(row, utc, TimeStyle::kTable, true);
        for (std::string& cell : cells) {
            cell = TerminalSafe(cell);
        }
        table.push_back(std::move(cells));
    }
    std::array<size_t, kHeader.size()> widths{};
    for (const auto& cells : table) {
        for (size_t c = 0; c < cells.size(); ++c) {
            widths[c] = std::max(widths[c], Utf8Length(cells[c]));
        }
    }
    // The keys, the longest, go last: the line runs on with them.
    for (const auto& cells : table) {
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c != kKeysColumn) {
                out << cells[c] << std::string(widths[c] - Utf8Length(cells[c]) + 2, ' ');
            }
        }
        out << cells[kKeysColumn] << "\n";
    }
}

void WriteCsv(const std::vector<ProfileChangeRow>& rows, bool utc, bool terminal,
              std::ostream& out) {
    for (size_t c = 0; c < kHeader.size(); ++c) {
        out << (c > 0 ? "," : "") << kHeader[c];
    }
    out << "\r\n";
    for (const ProfileChangeRow& row : rows) {
        auto cells = Cells(row, utc, TimeStyle::kIso, false);
        for (size_t c = 0; c < cells.size(); ++c) {
            out << (c > 0 ? "," : "") << RecordCsvCell(cells[c], terminal);
        }
        out << "\r\n";
    }
}

// One object per line; the keys as an array of {"key","old","new"}.
void WriteJson(const std::vector<ProfileChangeRow>& rows, bool utc, std::ostream& out) {
    for (const ProfileChangeRow& row : rows) {
        auto cells = Cells(row, utc, TimeStyle::kIso, false);
        out << "{";
        for (size_t c = 0; c < cells.size(); ++c) {
            out << (c > 0 ? "," : "") << JsonQuote(kHeader[c]) << ":";
            if (c == kKeysColumn) {
                out << KeyChangesJson(row.keys);
            } else {
                out << JsonQuote(cells[c]);
            }
        }
        out << "}\n";
    }
}

}  // namespace

int RunAudit(const Options& options, std::ostream& out, std::ostream& err) {
    ProfileChangeQuery query;
    if ((options.since && !ReadDateOption("--since", *options.since, DateBound::kFrom, options.utc,
                                          query.since_utc, err)) ||
        (options.until && !ReadDateOption("--until", *options.until, DateBound::kUntil, options.utc,
                                          query.until_utc, err))) {
        return 2;
    }
    query.profile = options.profile;
    const RecordFormat format =
        ParseRecordFormat(options.format.value_or("table")).value_or(RecordFormat::kTable);
    std::string path;
    std::string error;
    std::unique_ptr<IProfileTrail> trail = OpenProfileTrailForReading(path, error);
    if (!trail && !error.empty()) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    std::vector<ProfileChangeRow> rows;
    if (trail && !trail->ReadChanges(query, rows, error)) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    if (!trail && format == RecordFormat::kTable) {
        err << "morvane: nothing has been recorded yet (" << TerminalSafe(path) << ")\n";
    }
    const bool terminal = &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
    switch (format) {
        case RecordFormat::kTable:
            WriteTable(rows, options.utc, out);
            break;
        case RecordFormat::kCsv:
            WriteCsv(rows, options.utc, terminal, out);
            break;
        case RecordFormat::kJson:
            WriteJson(rows, options.utc, out);
            break;
    }
    out.flush();
    return out.good() ? 0 : 1;
}

}  // namespace morvane
