#pragma once
// The batch report through GTK's print dialog: the pages are drawn as the
// PDF's are (A4 by default; a smaller paper gets them scaled down to fit).
#include <gtk/gtk.h>

#include <string>

#include "report/batch_report_source.h"

namespace morvane {

// Shows the print dialog over `parent` and prints what the operator chose.
// With `export_pdf` set no dialog is shown: GTK writes the pages to that PDF
// file (its export action). True when printed, exported or cancelled; false
// with the reason when printing failed.
bool PrintBatchReport(GtkWindow* parent, const BatchReport& report, std::string& error,
                      const std::string& export_pdf = {});

}  // namespace morvane
