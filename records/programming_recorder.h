#pragma once
// Keeps the programming record: turns each attempt the watch loop reports
// into a row and writes it when the attempt ends. The store is opened at the
// first attempt (an SQLite file is created then). When a row cannot be
// written, programming goes on, the operator is told once, and the row waits
// in memory: it is written, in order, with the next attempt that finds the
// store writable again (or when the recorder ends). A store locked by another
// process counts as unwritable: the row waits rather than programming.
//
// A logger that fails the same way again and again makes one row, not one per
// attempt: consecutive failures of one logger in one line, with the same
// result and the same profile, are one row whose `attempts` counts them and
// whose end time is the last one's. A success, another result, another
// profile, another logger or a re-plug starts a new row.
//
// A row is sealed (row_seal.h) once it is final: a success at once, a run of
// failures when the next attempt on its line does not continue it or the
// recorder ends; what a crash left unsealed is sealed at the next start.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "programming/attempt_report.h"
#include "records/programming_record.h"
#include "records/record_store.h"

namespace morvane {

// Opens the store, creating it when `create`; nullptr with the reason in error.
using RecordStoreOpener =
    std::function<std::unique_ptr<IRecordStore>(bool create, std::string& error)>;

// The station's name as the records name it: `configured` ([Station] Name)
// unless empty, else the host name.
std::string StationName(const std::string& configured = {});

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

    // The watch loop has ended: every run of failures still going on ends
    // too, and its row is sealed (the recorder's end does it at the latest).
    void EndRuns();

    // Called once when the record's folder or file was removed while the
    // program ran and has been made again.
    void OnRemade(std::function<void()> hook) { remade_hook_ = std::move(hook); }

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
    // The row of a line's last failure, which the same failure again continues.
    struct Repeat {
        int32_t result = 0;
        uint32_t serial = 0;
        uint64_t plug_sequence = 0;
        ProgrammingRecord row;
        // `fresh` is the row the attempt makes on its own.
        bool Continues(const ProgrammingAttempt& attempt, const ProgrammingRecord& fresh) const;
    };

    struct Pending {
        ProgrammingRecord row;
        bool seal = false;  // final: sealed once written
    };
    // Adds the row to those waiting, in place of an older state of itself.
    void Queue(ProgrammingRecord row, bool final);
    // Once per run, as soon as the store is open.
    void SealLeftOver();
    // Writes the waiting rows, oldest first, until one fails.
    void WriteWaiting();
    void Fail(const std::string& reason);

    RecordStoreOpener open_;
    std::function<void(const std::string&)> tell_operator_;
    std::string station_;
    std::unique_ptr<IRecordStore> store_;
    std::function<void()> written_hook_;
    std::function<void()> remade_hook_;
    std::map<int, Repeat> repeats_;  // by line (slot)
    bool told_remade_ = false;
    std::deque<Pending> waiting_;
    std::deque<std::string> unsealed_;  // written, final, but their seal failed
    bool sealed_left_over_ = false;
    bool told_ = false;
    int written_ = 0;
    int lost_ = 0;
};

}  // namespace morvane
