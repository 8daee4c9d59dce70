#include "report/batch_report.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <tuple>

#include "base/safe_file.h"
#include "records/record_columns.h"

namespace morvane {

namespace {

// A4 in points, with margins of about 18 mm.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 50.0;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kFooterHeight = 24.0;
constexpr double kLabelTab = 110.0;
constexpr double kSummaryTab = 210.0;
constexpr double kCellPadding = 4.0;

constexpr const char* kTitleFont = "Sans Bold 16";
constexpr const char* kTextFont = "Sans 9";
constexpr const char* kSmallFont = "Sans 8";
constexpr const char* kTableFont = "Sans 8";
constexpr const char* kNotRecorded = "\xE2\x80\x93";  // an en dash

struct Column {
    const char* title;
    double width;
};
// Widths add up to the width between the margins.
// The USB position is the station's business, not the batch's: no column.
constexpr Column kColumns[] = {{"Serial", 46},   {"Model", 34},         {"Firmware", 48},
                               {"Profile", 72},  {"Result", 110},       {"Verified", 40},
                               {"Operator", 58}, {"Programmed", 87.276}};

std::string Escape(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

std::vector<std::string> RowCells(const BatchReportRow& row) {
    return {row.serial, row.model, row.firmware.empty() ? kNotRecorded : row.firmware,
            // The name over its fingerprint, which tells its versions apart.
            (row.profile.empty() ? kNotRecorded : row.profile) +
                (row.fingerprint.empty() ? "" : "\n" + row.fingerprint),
            row.result, row.verified.empty() ? kNotRecorded : row.verified,
            row.operator_name.empty() ? kNotRecorded : row.operator_name, row.time};
}

// A profile block's first lines: its name and fingerprint, its approval when
// there is one, and without a summary the "Programmed by" the rows wrote
// (the summary shows it otherwise).
std::string ProfileFacts(const BatchReportProfile& profile) {
    std::string facts =
        "<b>Profile</b>\t<b>" + Escape(profile.name.empty() ? kNotRecorded : profile.name) + "</b>";
    if (!profile.fingerprint.empty()) {
        facts += "  (fingerprint " + Escape(profile.fingerprint) + ")";
    }
    if (!profile.approval.empty()) {
        facts += "\n<b>Approval</b>\t" + Escape(profile.approval);
    }
    if (profile.summary.empty()) {
        facts += "\n<b>Programmed by</b>\t" +
                 Escape(profile.programmed_by.empty() ? kNotRecorded : profile.programmed_by);
    }
    return facts;
}

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// What a run of the painter draws.
constexpr int kCountOnly = -1;  // nothing: it counts the pages
constexpr int kAllPages = 0;    // every page, each ended by cairo_show_page

// Sets the report on pages. A first run only counts the pages so that the
// drawing run can print "Page 1 of 3"; a print dialog asks for one page at a
// time (`draw_page` from 1), a PDF surface takes them all.
class ReportPainter {
public:
    ReportPainter(cairo_t* cr, int draw_page, int page_count)
        : cr_(cr),
          context_(pango_cairo_create_context(cr)),
          draw_page_(draw_page),
          page_count_(page_count) {
        // Font sizes in points on a surface measured in points (pango's
        // default of 96 dpi would set them a third larger).
        pango_cairo_context_set_resolution(context_, 72.0);
    }
    ~ReportPainter() { g_object_unref(context_); }
    ReportPainter(const ReportPainter&) = delete;
    ReportPainter& operator=(const ReportPainter&) = delete;

    // False when the rows could not be read to the end.
    bool Paint(const BatchReportHeader& header, const BatchReportRowSource& rows) {
        Block("Batch report", kTitleFont, 10.0);
        std::string facts;
        auto fact = [&](const char* label, const std::string& value) {
            facts += std::string("<b>") + label + "</b>\t" + Escape(value) + "\n";
        };
        fact("Station", header.station);
        fact("Operator", header.operator_name.empty() ? kNotRecorded : header.operator_name);
        fact("Programmed", header.period);
        fact("Report made", header.made);
        facts.pop_back();
        Block(facts, kTextFont, 12.0, kLabelTab, true);
        if (header.clock_unsynchronised > 0) {
            Block("<b>The station's clock was not synchronised for " +
                      std::to_string(header.clock_unsynchronised) + " of these " +
                      std::to_string(header.rows) + " rows</b>; their times may be off.",
                  kTextFont, 12.0, 0, true);
        }
        for (const BatchReportProfile& profile : header.profiles) {
            Block(ProfileFacts(profile), kTextFont, 4.0, kLabelTab, true);
            if (profile.summary.empty()) {
                Block("<i>" +
                          Escape(profile.summary_note.empty()
                                     ? "config.xml holds no profile of this name: no summary"
                                     : profile.summary_note) +
                          "</i>",
                      kSmallFont, 10.0, 0, true);
                continue;
            }
            std::string summary;
            for (const TextRow& row : profile.summary) {
                std::string label = row.cells.empty() ? std::string() : row.cells[0];
                std::string value;
                for (size_t i = 1; i < row.cells.size(); ++i) {
                    value += (i > 1 ? " " : "") + row.cells[i];
                }
                if (row.header || row.cells.size() == 1) {
                    summary += "<b>" + Escape(label + value) + "</b>\n";
                } else {
                    summary += Escape(label) + "\t" + Escape(value) + "\n";
                }
            }
            if (!summary.empty()) {
                summary.pop_back();
            }
            Block(summary, kSmallFont, 12.0, kSummaryTab, true);
        }
        TableHead();
        bool whole = rows.ForEach([this](const BatchReportRow& row) {
            TableRow(RowCells(row));
            return true;
        });
        Rule(0.8);
        y_ += 6.0;
        Block("<b>Total: " + Escape(BatchReportTotal(rows)) + "</b>", kTextFont, 0.0, 0, true);
        for (const BatchReportSignature& signature : header.signatures) {
            y_ += 14.0;
            Block(Escape(SignatureText(signature)), kTextFont, 0.0, 0, true, true);
        }
        Footer();
        return whole;
    }

    int Pages() const { return page_; }

private:
    LayoutPtr MakeLayout(const std::string& text, const char* font, double width, double tab,
                         bool markup) {
        LayoutPtr layout(pango_layout_new(context_));
        PangoFontDescription* description = pango_font_description_from_string(font);
        pango_layout_set_font_description(layout.get(), description);
        pango_font_description_free(description);
        pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        if (tab > 0) {
            PangoTabArray* tabs =
                pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, static_cast<int>(tab));
            pango_layout_set_tabs(layout.get(), tabs);
            pango_tab_array_free(tabs);
        }
        if (markup) {
            pango_layout_set_markup(layout.get(), text.c_str(), -1);
        } else {
            pango_layout_set_text(layout.get(), text.c_str(), -1);
        }
        return layout;
    }

    static double Height(PangoLayout* layout) {
        int width = 0;
        int height = 0;
        pango_layout_get_size(layout, &width, &height);
        return static_cast<double>(height) / PANGO_SCALE;
    }

    double Bottom() const { return kPageHeight - kMargin - kFooterHeight; }

    // True while the page being set is one to draw.
    bool Drawing() const { return draw_page_ == kAllPages || draw_page_ == page_; }

    void NewPage() {
        Footer();
        if (draw_page_ == kAllPages) {
            cairo_show_page(cr_);
        }
        ++page_;
        y_ = kMargin;
    }

    // A block of text across the page; a long one is set line by line so that it
    // may go on on the next page, unless it is to be `whole` (on the next page
    // when it does not fit on this one).
    void Block(const std::string& text, const char* font, double gap, double tab = 0,
               bool markup = false, bool whole = false) {
        LayoutPtr layout = MakeLayout(text, font, kContentWidth, tab, markup);
        if (whole && y_ + Height(layout.get()) > Bottom() && y_ > kMargin) {
            NewPage();
        }
        PangoLayoutIter* lines = pango_layout_get_iter(layout.get());
        double top = y_;    // where the layout's `offset` stands on the page
        double offset = 0;  // the layout's height set on earlier pages
        do {
            PangoRectangle extent;
            pango_layout_iter_get_line_extents(lines, nullptr, &extent);
            double line_y = static_cast<double>(extent.y) / PANGO_SCALE;
            double line_height = static_cast<double>(extent.height) / PANGO_SCALE;
            if (top + line_y - offset + line_height > Bottom()) {
                NewPage();
                top = y_;
                offset = line_y;
            }
            if (Drawing()) {
                double baseline =
                    static_cast<double>(pango_layout_iter_get_baseline(lines)) / PANGO_SCALE;
                cairo_move_to(cr_, kMargin, top + baseline - offset);
                pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(lines));
            }
            y_ = top + line_y - offset + line_height;
        } while (pango_layout_iter_next_line(lines));
        pango_layout_iter_free(lines);
        y_ += gap;
    }

    void Rule(double width) {
        if (Drawing()) {
            cairo_set_line_width(cr_, width);
            cairo_move_to(cr_, kMargin, y_);
            cairo_line_to(cr_, kMargin + kContentWidth, y_);
            cairo_stroke(cr_);
        }
    }

    // Cells side by side, each wrapped in its column; the row is as high as its highest cell.
    void Cells(const std::vector<std::string>& cells, bool bold) {
        std::vector<LayoutPtr> layouts;
        double height = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string text = bold ? "<b>" + Escape(cells[i]) + "</b>" : Escape(cells[i]);
            layouts.push_back(
                MakeLayout(text, kTableFont, kColumns[i].width - kCellPadding, 0, true));
            height = std::max(height, Height(layouts.back().get()));
        }
        height += kCellPadding;  // half above, half below
        if (y_ + height > Bottom()) {
            NewPage();
            if (!bold) {
                TableHead();
            }
        }
        double x = kMargin;
        for (size_t i = 0; i < layouts.size(); ++i) {
            if (Drawing()) {
                cairo_move_to(cr_, x, y_ + kCellPadding / 2);
                pango_cairo_show_layout(cr_, layouts[i].get());
            }
            x += kColumns[i].width;
        }
        y_ += height;
    }

    void TableHead() {
        std::vector<std::string> titles;
        for (const Column& column : kColumns) {
            titles.emplace_back(column.title);
        }
        Rule(0.8);
        Cells(titles, true);
        Rule(0.5);
    }

    void TableRow(const std::vector<std::string>& cells) { Cells(cells, false); }

    void Footer() {
        if (!Drawing()) {
            return;
        }
        std::string text =
            "Page " + std::to_string(page_) + " of " + std::to_string(std::max(page_count_, page_));
        LayoutPtr layout = MakeLayout(text, kSmallFont, kContentWidth, 0, false);
        pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
        cairo_move_to(cr_, kMargin, kPageHeight - kMargin - Height(layout.get()));
        pango_cairo_show_layout(cr_, layout.get());
    }

    cairo_t* cr_;
    PangoContext* context_;
    int draw_page_;
    int page_count_;
    int page_ = 1;
    double y_ = kMargin;
};

bool ParseUtc(const std::string& text, std::time_t& time) {
    std::tm utc{};
    // The record's times: "2026-12-15T11:40:20.123Z"; the fraction is not shown.
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc) == nullptr) {
        return false;
    }
    time = timegm(&utc);
    return true;
}

std::string LocalText(std::time_t time, bool offset_shown = true) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    if (!offset_shown) {
        return text;
    }
    long offset = local.tm_gmtoff / 60;
    char zone[32];
    std::snprintf(zone, sizeof zone, " (%c%02ld:%02ld)", offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return std::string(text) + zone;
}

}  // namespace

std::string LocalTimeText(const std::string& utc_text, bool offset_shown) {
    std::time_t time = 0;
    return ParseUtc(utc_text, time) ? LocalText(time, offset_shown) : utc_text;
}

BatchReportRow BatchReportRowOf(const ProgrammingRecord& record) {
    BatchReportRow row;
    row.position = record.usb_position;
    row.serial = std::to_string(record.serial);
    row.model = record.model;
    row.firmware = record.firmware;
    row.profile = record.profile_name;
    row.fingerprint = record.profile_sha256.substr(0, kShownFingerprintDigits);
    row.result = record.result_code == 0 ? "programmed" : record.result_text;
    row.verified = record.verified;
    row.operator_name = record.operator_name.empty() ? record.operator_login : record.operator_name;
    row.time = LocalTimeText(record.started_utc, false);
    return row;
}

std::vector<BatchReportRow> BatchReportRows(const std::vector<ProgrammingRecord>& records) {
    std::vector<BatchReportRow> rows;
    std::set<std::tuple<std::string, int64_t, std::string, std::string>> seen;
    for (const ProgrammingRecord& record : records) {
        if (!seen.insert({record.model, record.serial, record.profile_name, record.profile_sha256})
                 .second) {
            continue;  // an earlier attempt on a logger with a profile listed already
        }
        rows.push_back(BatchReportRowOf(record));
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

void BatchReportHeaderBuilder::Seen::Add(const std::string& text, size_t position) {
    if (text.empty()) {
        return;
    }
    for (auto& [seen, at] : texts) {
        if (seen == text) {
            at = position;
            return;
        }
    }
    texts.emplace_back(text, position);
}

std::vector<std::string> BatchReportHeaderBuilder::Seen::OldestFirst() const {
    std::vector<std::pair<std::string, size_t>> sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> names;
    names.reserve(sorted.size());
    for (auto& [text, at] : sorted) {
        names.push_back(text);
    }
    return names;
}

void BatchReportHeaderBuilder::Add(const ProgrammingRecord& record) {
    stations_.Add(record.station, rows_);
    operators_.Add(record.operator_name, rows_);
    // A profile without a name or fingerprint is named too (as the record has it).
    const std::string profile = record.profile_name + '\0' + record.profile_sha256;
    profiles_.Add(profile, rows_);
    programmed_by_[profile].Add(record.programmed_by, rows_);
    clock_unsynchronised_ += record.clock_synced == 0 ? 1 : 0;
    first_ = first_.empty() || record.started_utc < first_ ? record.started_utc : first_;
    last_ = record.ended_utc > last_ ? record.ended_utc : last_;
    ++rows_;
}

BatchReportHeader BatchReportHeaderBuilder::Finish() const {
    auto joined = [](const std::vector<std::string>& texts) {
        std::string text;
        for (const std::string& t : texts) {
            text += (text.empty() ? "" : ", ") + t;
        }
        return text;
    };
    BatchReportHeader header;
    header.station = joined(stations_.OldestFirst());
    header.operator_name = joined(operators_.OldestFirst());
    header.period = rows_ == 0 ? std::string("nothing was programmed")
                               : LocalTimeText(first_) + " to " + LocalTimeText(last_);
    header.made = LocalText(std::time(nullptr));
    for (const std::string& key : profiles_.OldestFirst()) {
        BatchReportProfile profile;
        const size_t end = key.find('\0');
        profile.name = key.substr(0, end);
        profile.fingerprint = key.substr(end + 1, kShownFingerprintDigits);
        if (auto names = programmed_by_.find(key); names != programmed_by_.end()) {
            profile.programmed_by = joined(names->second.OldestFirst());
        }
        header.profiles.push_back(std::move(profile));
    }
    header.rows = rows_;
    header.clock_unsynchronised = clock_unsynchronised_;
    return header;
}

BatchReportHeader BatchReportHeaderOf(const std::vector<ProgrammingRecord>& records) {
    BatchReportHeaderBuilder builder;
    for (const ProgrammingRecord& record : records) {
        builder.Add(record);
    }
    return builder.Finish();
}

BatchReportRowList::BatchReportRowList(const std::vector<BatchReportRow>& rows) : rows_(rows) {
    std::set<std::pair<std::string, std::string>> loggers;
    for (const BatchReportRow& row : rows) {
        programmed_ += row.result == "programmed" ? 1 : 0;
        loggers.emplace(row.model, row.serial);
    }
    loggers_ = loggers.size();
}

bool BatchReportRowList::ForEach(const std::function<bool(const BatchReportRow&)>& take) const {
    for (const BatchReportRow& row : rows_) {
        if (!take(row)) {
            break;
        }
    }
    return true;
}

std::string BatchReportTotal(const std::vector<BatchReportRow>& rows) {
    return BatchReportTotal(BatchReportRowList(rows));
}

std::string BatchReportTotal(const BatchReportRowSource& rows) {
    constexpr const char* kSeparator = " \xC2\xB7 ";
    const size_t count = rows.Rows();
    const size_t loggers = rows.Loggers();
    const size_t programmed = rows.Programmed();
    std::string text = std::to_string(loggers) + (loggers == 1 ? " logger" : " loggers");
    if (count != loggers) {
        text = std::to_string(count) + " rows of " + text;
    }
    text += kSeparator + std::to_string(programmed) + " programmed";
    if (programmed < count) {
        text += kSeparator + std::to_string(count - programmed) + " failed";
    }
    return text;
}

std::string SignatureText(const BatchReportSignature& signature) {
    return "Electronically signed by " + signature.full_name + " (" + signature.login + ") on " +
           signature.time + ". Meaning: " + signature.meaning + ".";
}

int BatchReportPageCount(cairo_t* cr, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows) {
    return BatchReportPageCount(cr, header, BatchReportRowList(rows));
}

int BatchReportPageCount(cairo_t* cr, const BatchReportHeader& header,
                         const BatchReportRowSource& rows) {
    ReportPainter count(cr, kCountOnly, 0);
    count.Paint(header, rows);
    return count.Pages();
}

void DrawBatchReportPage(cairo_t* cr, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows, int page, int page_count) {
    ReportPainter painter(cr, std::max(page, 1), page_count);
    painter.Paint(header, BatchReportRowList(rows));
}

std::string PdfFileCheck(std::string_view head) {
    // An empty file is one the operator made for the report.
    if (head.empty() || head.rfind("%PDF-", 0) == 0) {
        return {};
    }
    return "exists and is not a PDF file";
}

namespace {

cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<SafeFileWriter*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                      : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

bool WriteBatchReportPdf(const std::string& path, const BatchReportHeader& header,
                         const std::vector<BatchReportRow>& rows, std::string& error) {
    return WriteBatchReportPdf(path, header, BatchReportRowList(rows), error);
}

bool WriteBatchReportPdf(const std::string& path, const BatchReportHeader& header,
                         const BatchReportRowSource& rows, std::string& error) {
    SafeFileWriter file;
    if (!file.Open(path, error, PdfFileCheck)) {
        return false;
    }
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(WriteToFile, &file, kPageWidth, kPageHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = path + ": cannot be written (" +
                cairo_status_to_string(cairo_surface_status(surface)) + ")";
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Batch report");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "morvane");
    cairo_t* cr = cairo_create(surface);
    bool whole = false;
    {
        ReportPainter painter(cr, kAllPages, BatchReportPageCount(cr, header, rows));
        whole = painter.Paint(header, rows);
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (!whole) {
        // The writer removes what was written of it.
        error = path + ": " + rows.Error() + "; no report was written";
        return false;
    }
    // A failed write (a full disk) is said by Close with its reason.
    if (!file.Close(error)) {
        return false;
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = path + ": cannot be written (" + cairo_status_to_string(status) +
                "); the file is left as it was";
        return false;
    }
    return file.Replace(error);
}

}  // namespace morvane
