#pragma once
// Keeps the programming record: turns each attempt the watch loop reports
// into a row and writes it when the attempt ends. The store is opened at the
// first attempt (an SQLite file is created then). When a row cannot be
// written, programming goes on and the operator is told once.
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

// The row for an attempt made at `station`.
ProgrammingRecord MakeProgrammingRecord(const ProgrammingAttempt& attempt,
                                        const std::string& station);

class ProgrammingRecorder final : public IAttemptObserver {
public:
    // `tell_operator` gets the reason (UTF-8) at the first failure only.
    ProgrammingRecorder(RecordStoreOpener open,
                        std::function<void(const std::string&)> tell_operator,
                        std::string station = StationName());

    // Opens a store that exists already, before any programming, so that
    // the first attempt of a run does not wait for it. Nothing is created and
    // nothing is told here; a missing store is created at the first attempt.
    void Prepare();

    void OnAttemptEnded(const ProgrammingAttempt& attempt) override;

    // Rows written and rows lost since the start.
    int Written() const { return written_; }
    int Lost() const { return lost_; }

private:
    void Fail(const std::string& reason);

    RecordStoreOpener open_;
    std::function<void(const std::string&)> tell_operator_;
    std::string station_;
    std::unique_ptr<IRecordStore> store_;
    bool told_ = false;
    int written_ = 0;
    int lost_ = 0;
};

}  // namespace morvane
