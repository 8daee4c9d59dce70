#pragma once
// The batch report's header and rows from the programming record: one
// gathering for --report and the window's report.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/record_store.h"
#include "report/batch_report.h"

namespace morvane {

struct BatchReport {
    BatchReportHeader header;
    std::vector<BatchReportRow> rows;
};

// The report's rows kept in a temporary file of their own (made without a
// name, so that nothing is left of it whatever ends the program) instead of
// in memory: a report of a million loggers takes the memory of one row.
// Rows are added newest logger first, as the record lists them, and handed
// over oldest first, as the report shows them.
class SpooledReportRows final : public BatchReportRowSource {
public:
    SpooledReportRows() = default;
    ~SpooledReportRows() override;
    SpooledReportRows(const SpooledReportRows&) = delete;
    SpooledReportRows& operator=(const SpooledReportRows&) = delete;

    // Makes the file in $TMPDIR (or /tmp); false with the reason.
    bool Open(std::string& error);
    // `new_logger`: the row is its logger's first (else another profile of it).
    bool Add(const BatchReportRow& row, bool new_logger = true);
    // After the last Add; false with the reason when a write failed.
    bool Finish(std::string& error);
    // Handing over stops (ForEach returns false) once this is set.
    void StopWhen(const std::atomic<bool>* stop) { stop_ = stop; }

    bool ForEach(const std::function<bool(const BatchReportRow&)>& take) const override;
    size_t Rows() const override { return rows_; }
    size_t Loggers() const override { return loggers_; }
    size_t Programmed() const override { return programmed_; }
    std::string Error() const override { return error_; }

private:
    bool Flush();

    int fd_ = -1;
    std::string buffer_;
    uint64_t size_ = 0;  // bytes in the file
    int write_errno_ = 0;
    size_t rows_ = 0;
    size_t loggers_ = 0;
    size_t programmed_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
    mutable std::string error_;
};

// Each profile's summary as `config_file` holds it now, with the "Programmed
// by" its rows wrote: none for a profile no longer there, nor for one changed
// since (its fingerprint is another; `summary_note` says so).
void AddProfileSummaries(const std::string& config_file, BatchReportHeader& header);

// The report of the rows `query` selects in `store` (an empty report when
// `store` is null: nothing has been recorded yet), of the station named
// `station` alone when it is not empty: a row per logger and profile, its
// latest attempt, and the profiles' summaries (AddProfileSummaries). The
// record is read once, page by page; only one key per logger (and per further
// profile of a logger) is held in memory, the rows go to `rows`. False with the reason when the
// record cannot be read, or `stop` was set meanwhile.
bool StreamBatchReport(IRecordStore* store, const RecordQuery& query, const std::string& station,
                       const std::string& config_file, BatchReportHeader& header,
                       SpooledReportRows& rows, std::string& error,
                       const std::atomic<bool>* stop = nullptr);

// The same, with the rows in memory (the window's report, which is printed
// from them).
bool GatherBatchReport(IRecordStore* store, const RecordQuery& query, const std::string& station,
                       const std::string& config_file, BatchReport& report, std::string& error);

}  // namespace morvane
