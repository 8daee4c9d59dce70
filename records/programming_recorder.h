#pragma once
// Keeps the programming record: turns each attempt the watch loop reports
// into a row and writes it when the attempt ends. The store is opened at the
// first attempt (an SQLite file is created then). When a row cannot be
// written, programming goes on, the operator is told once when the outage
// begins and once when its rows have been written, and the row waits: in
// memory and, with a journal (record_journal.h), on disk, synced before the
// attempt's report goes on. It is written, in order, with the next attempt
// that finds the store writable again, or at the next start at the latest
// (Prepare reads the journal). A store locked by another process counts as
// unwritable: the row waits rather than programming.
//
// A logger that fails the same way again and again makes one row, not one per
// attempt: consecutive failures of one logger in one line, with the same
// result and the same profile, are one row whose `attempts` counts them and
// whose end time is the last one's. A success, another result, another
// profile, another logger or a re-plug starts a new row.
//
// A row is sealed (row_seal.h) once it is final: a success at once, a run of
// failures when the next attempt on its line does not continue it or the
// recorder ends; what a crash left unsealed is sealed at the next start. A
// row that waits (in memory or in the journal) is sealed when it is written,
// oldest first, so that the chain keeps the order the attempts ended in;
// rows an earlier run left in the journal are written at the next start
// before any of its own and sealed with what that run left unsealed.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "programming/attempt_report.h"
#include "records/programming_record.h"
#include "records/record_journal.h"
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
    // Without a journal, a last try for the rows still waiting; with one,
    // none (the store may hold up the end of the program): they are in the
    // journal for the next start.
    ~ProgrammingRecorder() override;
    ProgrammingRecorder(const ProgrammingRecorder&) = delete;
    ProgrammingRecorder& operator=(const ProgrammingRecorder&) = delete;

    // Opens a store that exists already, before any programming, so that
    // the first attempt of a run does not wait for it. Nothing is created and
    // nothing is told here; a missing store is created at the first attempt.
    // With a journal, rows an earlier run left in it are written here (the
    // store is created for them when missing).
    void Prepare();

    // Keeps rows that cannot be written in the journal at `path`, each signed
    // with the station's key at `key_path` as it is kept; before Prepare.
    void UseJournal(const std::string& path, const std::string& key_path);

    // Tries the waiting rows again (--once, before it ends); true when none waits.
    bool Retry();

    void OnAttemptEnded(const ProgrammingAttempt& attempt) override;

    // The watch loop has ended: every run of failures still going on ends
    // too, and its row is sealed (the recorder's end does it at the latest;
    // with a journal, the row waits there and is sealed at the next start).
    void EndRuns();

    // Called once when the record's folder or file was removed while the
    // program ran and has been made again.
    void OnRemade(std::function<void()> hook) { remade_hook_ = std::move(hook); }

    // Called after each row is written (the forwarder to the records server
    // sends it then).
    void OnWritten(std::function<void()> hook) { written_hook_ = std::move(hook); }

    // Called when the rows that waited through an outage (told by
    // `tell_operator`), or that an earlier run left in the journal, have been
    // written: how many.
    void OnRecovered(std::function<void(size_t rows)> hook) { recovered_hook_ = std::move(hook); }

    // Rows written since the start, rows waiting for a writable store, and
    // rows given up because more than kMaxWaitingRows waited (with a journal,
    // only those it could not keep either).
    int Written() const { return written_; }
    size_t Waiting() const { return waiting_.size(); }
    // Of the waiting rows, those that are in the journal.
    size_t Journaled() const;
    // The journal's file; empty without one.
    std::string JournalPath() const { return journal_ ? journal_->Path() : std::string(); }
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

    struct WaitingRow {
        ProgrammingRecord row;
        bool journaled = false;  // this state of the row is in the journal
        bool waited = false;     // it was waiting when the store failed
        bool seal = false;       // final: sealed once written
        // Left in the journal by an earlier run: written before this run's
        // rows, and sealed with what that run left unsealed in the store.
        bool earlier = false;
    };

    // Adds the row to those waiting, in place of an older state of itself.
    void Queue(ProgrammingRecord row, bool final);
    // Once per run, as soon as the store is open and holds the rows an
    // earlier run left in the journal, before any row of this run.
    void SealLeftOver();
    // Seals a row just written; one whose seal fails is tried again later.
    void SealWritten(const std::string& attempt_id);
    // Writes the waiting rows, oldest first, until one fails; true when none waits.
    bool WriteWaiting();
    // Writes the rows that left memory but wait in the journal; true when
    // the store took them.
    bool WriteJournalOnly(std::string& error);
    void Fail(const std::string& reason);
    void FailSeal(const std::string& reason);
    // Every run of failures still going on ends: its row is final.
    void QueueRuns();
    // Every waiting row's state into the journal.
    void JournalWaiting();

    RecordStoreOpener open_;
    std::function<void(const std::string&)> tell_operator_;
    std::string station_;
    std::unique_ptr<IRecordStore> store_;
    std::function<void()> written_hook_;
    std::function<void()> remade_hook_;
    std::function<void(size_t)> recovered_hook_;
    std::unique_ptr<RecordJournal> journal_;
    std::map<int, Repeat> repeats_;  // by line (slot)
    bool told_remade_ = false;
    std::deque<WaitingRow> waiting_;
    std::deque<std::string> unsealed_;  // written, final, but their seal failed
    bool sealed_left_over_ = false;
    bool told_seal_ = false;  // a seal failed; told once
    bool outage_ = false;     // rows wait for the store (told, or left by an earlier run)
    bool told_ = false;       // the outage under way was told
    bool journal_failed_ = false;
    size_t journal_only_ = 0;  // rows that left memory (kMaxWaitingRows), not the journal
    int written_ = 0;
    int lost_ = 0;
};

}  // namespace morvane
