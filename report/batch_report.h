#pragma once
// The printable batch report: who programmed which loggers with which
// profile, one row per logger and profile (its latest attempt), a total and
// the signatures over them, as a PDF (cairo's PDF surface, the text set by
// pango). The command line (--report) and the window both make it from rows
// of the programming record.
#include <cairo.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/html_text.h"
#include "records/programming_record.h"

namespace morvane {

// A profile as the rows programmed it: a name changed in between is two
// profiles, each with its own block.
struct BatchReportProfile {
    std::string name;         // UTF-8
    std::string fingerprint;  // its first 12 hexadecimal digits; empty when not recorded
    // The approval of this fingerprint, one line; empty: none is shown.
    std::string approval;
    // The "Programmed by" names the rows wrote into the loggers, oldest first.
    std::string programmed_by;
    // The profile's summary as config.xml holds it now, with the recorded
    // "Programmed by"; empty when config.xml holds no profile of this name
    // or holds it changed since (`summary_note` then says which).
    std::vector<TextRow> summary;
    std::string summary_note;
};

// A signature over the report's rows, as the record holds it.
struct BatchReportSignature {
    std::string full_name;
    std::string login;
    std::string time;  // date, time and offset: "2026-12-15 12:40 +01:00"
    std::string meaning;
};

struct BatchReportHeader {
    std::string station;        // the station (or stations) the rows come from
    std::string operator_name;  // who programmed (or several, joined)
    std::string period;         // first start to last end, local time
    std::string made;           // when the report was made, local time
    std::vector<BatchReportProfile> profiles;
    // Rows written while the station's clock was not synchronised, and of
    // these rows how many the record holds.
    size_t clock_unsynchronised = 0;
    size_t rows = 0;
    // Printed after the rows, one block each, in this order.
    std::vector<BatchReportSignature> signatures;
};

struct BatchReportRow {
    int position = 0;  // the USB position, from 1
    std::string serial;
    std::string model;
    std::string firmware;
    std::string profile;      // the profile's name
    std::string fingerprint;  // its first 12 hexadecimal digits
    std::string result;
    std::string verified;
    std::string operator_name;  // who was at the station
    std::string time;  // when the logger was programmed, local time (the header has the offset)
};

// The report's rows in the report's order, handed over as often as they
// are asked for: a report is set twice (to count its pages, then to draw
// them), and a long one is not held in memory (batch_report_source.h).
class BatchReportRowSource {
public:
    virtual ~BatchReportRowSource() = default;
    // Hands over each row until `take` returns false; false when the rows
    // could not be read to the end (`Error` says why).
    virtual bool ForEach(const std::function<bool(const BatchReportRow&)>& take) const = 0;
    virtual size_t Rows() const = 0;
    // The distinct loggers among the rows (a logger may have a row per profile).
    virtual size_t Loggers() const = 0;
    virtual size_t Programmed() const = 0;  // the rows whose result is "programmed"
    virtual std::string Error() const { return {}; }
};

// The rows a caller holds.
class BatchReportRowList final : public BatchReportRowSource {
public:
    explicit BatchReportRowList(const std::vector<BatchReportRow>& rows);
    bool ForEach(const std::function<bool(const BatchReportRow&)>& take) const override;
    size_t Rows() const override { return rows_.size(); }
    size_t Loggers() const override { return loggers_; }
    size_t Programmed() const override { return programmed_; }

private:
    const std::vector<BatchReportRow>& rows_;
    size_t loggers_ = 0;
    size_t programmed_ = 0;
};

// The header's station, operator, period and profiles, gathered from the
// record's rows one at a time, newest first (as the record lists them).
class BatchReportHeaderBuilder {
public:
    void Add(const ProgrammingRecord& record);
    BatchReportHeader Finish() const;

private:
    // Each distinct text with the position of its last (oldest) row, so that
    // they are named oldest first.
    struct Seen {
        std::vector<std::pair<std::string, size_t>> texts;
        void Add(const std::string& text, size_t position);
        std::vector<std::string> OldestFirst() const;
    };
    Seen stations_;
    Seen operators_;
    // Each profile by its name and whole fingerprint (as ProfileKey joins
    // them), with the "Programmed by" names of its rows.
    Seen profiles_;
    std::map<std::string, Seen> programmed_by_;
    size_t clock_unsynchronised_ = 0;
    std::string first_;
    std::string last_;
    size_t rows_ = 0;
};

// The report's row for a logger's latest attempt with a profile.
BatchReportRow BatchReportRowOf(const ProgrammingRecord& record);

// One row per logger and profile: its latest attempt among `records` (newest
// first, as the record lists them), the oldest first.
std::vector<BatchReportRow> BatchReportRows(const std::vector<ProgrammingRecord>& records);

// The header's station, operator and period from the same records.
BatchReportHeader BatchReportHeaderOf(const std::vector<ProgrammingRecord>& records);

// "8 loggers · 7 programmed · 1 failed"; "9 rows of 8 loggers · ..." when a
// logger has a row for each of its profiles.
std::string BatchReportTotal(const std::vector<BatchReportRow>& rows);
std::string BatchReportTotal(const BatchReportRowSource& rows);

// "Electronically signed by NAME (LOGIN) on DATE TIME OFFSET. Meaning: MEANING."
std::string SignatureText(const BatchReportSignature& signature);

// "2026-12-15 12:40 (+01:00)": a record's UTC time in local time with its
// offset (or without); the text as it stands when it is not a record time.
std::string LocalTimeText(const std::string& utc_text, bool offset_shown = true);

// The report's pages when set on A4 in `cr`'s units (points).
int BatchReportPageCount(cairo_t* cr, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows);
int BatchReportPageCount(cairo_t* cr, const BatchReportHeader& header,
                         const BatchReportRowSource& rows);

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
// Drawn page by page: a page goes to the file when it is full.
bool WriteBatchReportPdf(const std::string& path, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows, std::string& error);
bool WriteBatchReportPdf(const std::string& path, const BatchReportHeader& header,
                         const BatchReportRowSource& rows, std::string& error);

}  // namespace morvane
