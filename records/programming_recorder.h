#pragma once
// Keeps the programming record: turns each attempt the watch loop reports
// into a row and writes it when the attempt ends. The store is opened at the
// first attempt (an SQLite file is created then). When a row cannot be
// written, programming goes on, the operator is told once, and the row waits
// in memory: it is written, in order, with the next attempt that finds the
// store writable again (or when the recorder ends).
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "programming/attempt_report.h"
#include "records/programming_record.h"
#include "records/record_store.h"

namespace morvane {

// Opens the store, creating it when `create`; nullptr with the reason in error.
using RecordStoreOpener =
    std::function<std::unique_ptr<IRecordStore>(bool create, std::string& error)>;

// The station's host name, as the records name it.
std::string StationName();

// 32 hexadecimal digits from the kernel's random source: the attempt's
// unique id, by which the records server keeps each row once.
std::string NewAttemptId();

// The row for an attempt made at `station`.
ProgrammingRecord MakeProgrammingRecord(const ProgrammingAttempt& attempt,
                                        const std::string& station);

class ProgrammingRecorder final : public IAttemptObserver {
public:
    // `tell_operator` gets the reason (UTF-8) at the first failure only.
    ProgrammingRecorder(RecordStoreOpener open,
                        std::function<void(const std::string&)> tell_operator,
                        std::string station = StationName());
    // A last try for the rows still waiting.
    ~ProgrammingRecorder() override;
    ProgrammingRecorder(const ProgrammingRecorder&) = delete;
    ProgrammingRecorder& operator=(const ProgrammingRecorder&) = delete;

    // Opens a store that exists already, before any programming, so that
    // the first attempt of a run does not wait for it. Nothing is created and
    // nothing is told here; a missing store is created at the first attempt.
    void Prepare();

    void OnAttemptEnded(const ProgrammingAttempt& attempt) override;

    // Called after each row is written (the forwarder to the records server
    // sends it then).
    void OnWritten(std::function<void()> hook) { written_hook_ = std::move(hook); }

    // Rows written since the start, rows waiting for a writable store, and
    // rows given up because more than kMaxWaitingRows waited.
    int Written() const { return written_; }
    size_t Waiting() const { return waiting_.size(); }
    int Lost() const { return lost_; }

    // A station whose record stays unwritable for thousands of attempts
    // keeps the newest rows.
    static constexpr size_t kMaxWaitingRows = 10000;

private:
    // Writes the waiting rows, oldest first, until one fails.
    void WriteWaiting();
    void Fail(const std::string& reason);

    RecordStoreOpener open_;
    std::function<void(const std::string&)> tell_operator_;
    std::string station_;
    std::unique_ptr<IRecordStore> store_;
    std::function<void()> written_hook_;
    std::deque<ProgrammingRecord> waiting_;
    bool told_ = false;
    int written_ = 0;
    int lost_ = 0;
};

}  // namespace morvane
