#include "app/window/gtk_report_print.h"

#include <algorithm>

namespace morvane {

namespace {

// A4 in points, the size the report's pages are set for.
constexpr double kA4Width = 595.276;
constexpr double kA4Height = 841.89;

struct PrintJob {
    const BatchReport* report = nullptr;
    int pages = 1;
};

void OnBeginPrint(GtkPrintOperation* operation, GtkPrintContext* context, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    job->pages = BatchReportPageCount(gtk_print_context_get_cairo_context(context),
                                      job->report->header, job->report->rows);
    gtk_print_operation_set_n_pages(operation, job->pages);
}

void OnDrawPage(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    double scale = std::min({1.0, gtk_print_context_get_width(context) / kA4Width,
                             gtk_print_context_get_height(context) / kA4Height});
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    DrawBatchReportPage(cr, job->report->header, job->report->rows, page + 1, job->pages);
    cairo_restore(cr);
}

}  // namespace

bool PrintBatchReport(GtkWindow* parent, const BatchReport& report, std::string& error,
                      const std::string& export_pdf) {
    PrintJob job;
    job.report = &report;
    GtkPrintOperation* operation = gtk_print_operation_new();
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size_and_default_margins(setup, a4);
    gtk_paper_size_free(a4);
    gtk_print_operation_set_default_page_setup(operation, setup);
    g_object_unref(setup);
    // The report sets its own margins on the whole sheet, in points.
    gtk_print_operation_set_use_full_page(operation, TRUE);
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    gtk_print_operation_set_job_name(operation, "Batch report");
    g_signal_connect(operation, "begin-print", G_CALLBACK(OnBeginPrint), &job);
    g_signal_connect(operation, "draw-page", G_CALLBACK(OnDrawPage), &job);
    GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
    if (!export_pdf.empty()) {
        gtk_print_operation_set_export_filename(operation, export_pdf.c_str());
        action = GTK_PRINT_OPERATION_ACTION_EXPORT;
    }
    GError* failure = nullptr;
    GtkPrintOperationResult result = gtk_print_operation_run(operation, action, parent, &failure);
    bool printed = result != GTK_PRINT_OPERATION_RESULT_ERROR;
    if (!printed) {
        error = failure != nullptr ? failure->message : "the printing system gave no reason";
    }
    if (failure != nullptr) {
        g_error_free(failure);
    }
    g_object_unref(operation);
    return printed;
}

}  // namespace morvane
