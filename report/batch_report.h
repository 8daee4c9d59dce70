#pragma once
// The printable batch report: who programmed which loggers with which
// profile, one row per logger and a total, as a PDF (cairo's PDF surface,
// the text set by pango). The command line (--report) and the window both
// make it from rows of the programming record.
#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/html_text.h"
#include "records/programming_record.h"

namespace morvane {

struct BatchReportProfile {
    std::string name;              // UTF-8
    std::vector<TextRow> summary;  // the profile's summary; empty when config.xml lacks it
};

struct BatchReportHeader {
    std::string station;        // the station (or stations) the rows come from
    std::string operator_name;  // who programmed (or several, joined)
    std::string period;         // first start to last end, local time
    std::string made;           // when the report was made, local time
    std::vector<BatchReportProfile> profiles;
};

struct BatchReportRow {
    int position = 0;  // the USB position, from 1
    std::string serial;
    std::string model;
    std::string firmware;
    std::string result;
    std::string verified;
    std::string time;  // when the logger was programmed, local time (the header has the offset)
};

// One row per logger: its latest attempt among `records` (newest first, as
// the record lists them), oldest logger first.
std::vector<BatchReportRow> BatchReportRows(const std::vector<ProgrammingRecord>& records);

// The header's station, operator and period from the same records.
BatchReportHeader BatchReportHeaderOf(const std::vector<ProgrammingRecord>& records);

// "8 loggers · 7 programmed · 1 failed".
std::string BatchReportTotal(const std::vector<BatchReportRow>& rows);

// "2026-12-15 12:40 (+01:00)": a record's UTC time in local time with its
// offset (or without); the text as it stands when it is not a record time.
std::string LocalTimeText(const std::string& utc_text, bool offset_shown = true);

// The report's pages when set on A4 in `cr`'s units (points).
int BatchReportPageCount(cairo_t* cr, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows);

// Draws page `page` (from 1) of `page_count` on `cr`: an A4 page in points
// with its top left corner at the origin (a print dialog's pages).
void DrawBatchReportPage(cairo_t* cr, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows, int page, int page_count);

// Why an existing file at a report's path may not be replaced by one: the
// empty text for an empty file or a PDF (see ExistingFileCheck).
std::string PdfFileCheck(std::string_view head);

// Writes the report to `path` as a PDF of A4 pages through SafeFileWriter
// (never through a link, never over a file that is not a PDF, the old file
// kept until the new one is whole); false with the reason.
bool WriteBatchReportPdf(const std::string& path, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows, std::string& error);

}  // namespace morvane
