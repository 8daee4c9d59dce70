#include "app/station/window_report.h"

#include <ctime>
#include <filesystem>
#include <memory>

#include "app/station/profile_approvals.h"
#include "app/station/settings_at_start.h"
#include "base/windows1252.h"
#include "report/report_signatures.h"
#include "update/settings.h"

namespace morvane {

namespace {

// "batch-report-2026-12-16.pdf", the day it is made.
std::string SuggestedName() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "batch-report-%Y-%m-%d.pdf", &local);
    return name;
}

}  // namespace

WindowReport::WindowReport(IOperatorDialogs& dialogs, HistoryServices services,
                           std::string config_file)
    : dialogs_(dialogs), services_(std::move(services)), config_file_(std::move(config_file)) {}

void WindowReport::Tell(const std::string& text) {
    dialogs_.MessageBox(Utf8ToWindows1252(text), MessageButtons::kOk);
}

void WindowReport::Make(const RecordQuery& query, const std::string& station, ReportOutput output) {
    if ((output == ReportOutput::kPrint && !services_.print_report) ||
        (output == ReportOutput::kSavePdf && !services_.choose_report_file)) {
        return;
    }
    std::unique_ptr<IRecordStore> store;
    std::string description;
    std::string error;
    BatchReport report;
    if (!services_.open(store, description, error) ||
        !GatherBatchReport(store.get(), query, station, config_file_, report, error) ||
        !AddReportSignatures(store.get(), query, station, report.header, error)) {
        Tell("No report was made: the record cannot be read: " + error);
        return;
    }
    const std::string folder = std::filesystem::path(config_file_).parent_path();
    if (report.rows.empty()) {
        // An empty page helps nobody; when nothing is being recorded, say so.
        bool recording =
            ReadRecordsSettings((folder.empty() ? "" : folder + "/") + kSettingsFileName).enabled;
        Tell(std::string("No report was made: the record holds no logger for it.") +
             (recording ? "" : " Recording is off in morvane.ini ([Records] Enabled=0)."));
        return;
    }
    FillReportApprovals(ReadSettingsAtStart(folder.empty() ? "." : folder, nullptr),
                        report.header.profiles);
    if (output == ReportOutput::kSavePdf) {
        Save(report);
    } else if (!services_.print_report(report, error)) {
        Tell("The report was not printed: " + error);
    }
}

void WindowReport::Save(const BatchReport& report) {
    std::optional<std::string> path = services_.choose_report_file(SuggestedName());
    if (!path) {
        return;
    }
    std::string error;
    if (!WriteBatchReportPdf(*path, report.header, report.rows, error)) {
        Tell("No report was saved: " + error);
        return;
    }
    Tell("The report (" + BatchReportTotal(report.rows) + ") was saved to " + *path + ".");
}

}  // namespace morvane
