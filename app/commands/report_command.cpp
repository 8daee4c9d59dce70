#include "app/commands/report_command.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <memory>

#include "app/commands/records_command.h"
#include "app/station/history_source.h"
#include "app/station/profile_approvals.h"
#include "app/station/settings_at_start.h"
#include "base/terminal_text.h"
#include "records/record_texts.h"
#include "report/batch_report_source.h"
#include "report/report_signatures.h"

namespace morvane {

namespace {

// A report over many rows takes a while: interrupted (Ctrl+C, a kill), it
// stops at the next row, its temporary file is removed, and the signal then
// ends the program as it would have.
std::atomic<int> g_interrupted{0};
std::atomic<bool> g_stop{false};

void OnInterrupt(int signal_number) {
    g_interrupted = signal_number;
    g_stop = true;
}

class InterruptCatch {
public:
    InterruptCatch() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], &action, &old_[i]);
        }
    }
    ~InterruptCatch() {
        for (size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], &old_[i], nullptr);
        }
        if (int signal_number = g_interrupted.load(); signal_number != 0) {
            ::raise(signal_number);
        }
    }
    InterruptCatch(const InterruptCatch&) = delete;
    InterruptCatch& operator=(const InterruptCatch&) = delete;

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> old_{};
};

}  // namespace

int RunReport(const Options& options, std::ostream& out, std::ostream& err) {
    RecordQuery query;
    query.since_utc = LocalTodayStartUtc();
    if ((options.since && !ReadDateOption("--since", *options.since, DateBound::kFrom, false,
                                          query.since_utc, err)) ||
        (options.until && !ReadDateOption("--until", *options.until, DateBound::kUntil, false,
                                          query.until_utc, err)) ||
        !ReadRecordFilters(options, query, err)) {
        return 2;
    }
    // Both are in the same fixed UTC form, so the text order is the time order.
    if (options.since && options.until && query.until_utc <= query.since_utc) {
        err << "morvane: --until " << TerminalSafe(EchoedValue(*options.until))
            << " is not after --since " << TerminalSafe(EchoedValue(*options.since))
            << ": the report would cover nothing\n";
        return 2;
    }
    std::string path;
    std::string error;
    std::unique_ptr<IRecordStore> store = OpenConfiguredRecord(err, path, error);
    if (!error.empty()) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    // Ends after everything below has cleaned up.
    InterruptCatch interrupts;
    BatchReportHeader header;
    SpooledReportRows rows;
    rows.StopWhen(&g_stop);
    if (!rows.Open(error) ||
        !StreamBatchReport(store.get(), query, "", "config.xml", header, rows, error, &g_stop) ||
        !AddReportSignatures(store.get(), query, "", header, error)) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    FillReportApprovals(ReadSettingsAtStart(".", nullptr), header.profiles);
    if (!WriteBatchReportPdf(*options.output, header, rows, error)) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    out << *options.output << ": " << BatchReportTotal(rows) << "\n";
    return 0;
}

}  // namespace morvane
