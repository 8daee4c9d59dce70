#include "records/programming_recorder.h"

#include <sys/random.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <random>
#include <set>

#include "base/clock_sync.h"
#include "base/windows1252.h"
#include "profiles/profile.h"
#include "records/record_texts.h"

namespace morvane {

std::string StationName(const std::string& configured) {
    if (!configured.empty()) {
        return configured;
    }
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

std::string NewAttemptId() {
    unsigned char bytes[16] = {};
    // A short read counts as a failure too, and then all 16 bytes are drawn anew.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's source, the C++ one (still unique enough for
        // one station's rows, together with the time below).
        std::random_device device;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(device());
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        // High half first: 0x3F gives "3f", and 16 bytes make 32 digits.
        id += kHex[b >> 4];
        id += kHex[b & 0xF];
    }
    return id;
}

ProgrammingRecord MakeProgrammingRecord(const ProgrammingAttempt& attempt,
                                        const std::string& station) {
    ProgrammingRecord r;
    r.attempt_id = NewAttemptId();
    r.started_utc = UtcTimeText(attempt.started);
    r.ended_utc = UtcTimeText(attempt.ended);
    r.station = station;
    r.model = ModelText(attempt.device_type);
    r.serial = attempt.serial;
    r.firmware = attempt.firmware_number ? FirmwareText(*attempt.firmware_number) : std::string();
    r.usb_position = attempt.slot + 1;
    if (attempt.profile != nullptr) {
        // Profile texts are Windows-1252 bytes as config.xml holds them.
        r.programmed_by = Windows1252ToUtf8(attempt.profile->programmed_by);
        r.profile_name = Windows1252ToUtf8(attempt.profile->name);
        r.profile_sha256 = attempt.profile->element_sha256;
    }
    r.result_code = attempt.result;
    r.result_text = ResultMeaning(attempt.result);
    r.operator_name = Windows1252ToUtf8(attempt.operator_name);
    r.clock_synced = ClockSynchronised() ? 1 : 0;
    r.operator_login = attempt.operator_login;
    r.step = attempt.step;
    if (attempt.command) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(*attempt.command));
        r.command = hex;
    }
    switch (attempt.verified) {
        case VerifyOutcome::kYes:
            r.verified = "yes";
            break;
        case VerifyOutcome::kNo:
            r.verified = "no";
            // The text names the first setting that read back differently.
            if (!attempt.verify_difference.empty() &&
                r.result_text.find(attempt.verify_difference) == std::string::npos) {
                r.result_text += (r.result_text.empty() ? "" : ": ") + attempt.verify_difference;
            }
            break;
        case VerifyOutcome::kOff:
            r.verified = "off";
            break;
    }
    return r;
}

// A success continues nothing. The profile is compared by name and digest, so an edited profile of
// the same name starts a row of its own, as does another serial or plug_sequence.
bool ProgrammingRecorder::Repeat::Continues(const ProgrammingAttempt& attempt,
                                            const ProgrammingRecord& fresh) const {
    return attempt.result != 0 && attempt.result == result && attempt.serial == serial &&
           attempt.plug_sequence == plug_sequence && fresh.profile_name == row.profile_name &&
           fresh.profile_sha256 == row.profile_sha256;
}

ProgrammingRecorder::ProgrammingRecorder(RecordStoreOpener open,
                                         std::function<void(const std::string&)> tell_operator,
                                         std::string station)
    : open_(std::move(open)),
      tell_operator_(std::move(tell_operator)),
      station_(std::move(station)) {}

void ProgrammingRecorder::UseJournal(const std::string& path, const std::string& key_path) {
    journal_ = std::make_unique<RecordJournal>(path, key_path);
}

void ProgrammingRecorder::Prepare() {
    std::string error;
    if (!store_) {
        store_ = open_(false, error);
    }
    if (!journal_) {
        SealLeftOver();
        return;
    }
    std::vector<ProgrammingRecord> left;
    if (!journal_->Load(left, error)) {
        Fail(error);
        SealLeftOver();
        return;
    }
    if (store_) {
        journal_->Ready(error);  // its room is kept from now on
    }
    for (ProgrammingRecord& row : left) {
        // The earlier run has ended, so its rows are final; they are sealed
        // with what it left unsealed in the store, in the order it wrote them.
        waiting_.push_back(WaitingRow{std::move(row), true, true, false, true});
    }
    if (!waiting_.empty()) {
        // Rows of an earlier run: told when written, like the end of an outage.
        outage_ = true;
        WriteWaiting();
    } else {
        if (journal_->Entries() > 0) {
            journal_->Clear(error);  // entries of rows the record holds already
        }
        SealLeftOver();
    }
}

bool ProgrammingRecorder::Retry() {
    return waiting_.empty() || WriteWaiting();
}

size_t ProgrammingRecorder::Journaled() const {
    size_t count = 0;
    for (const WaitingRow& w : waiting_) {
        count += w.journaled ? 1 : 0;
    }
    return count;
}

ProgrammingRecorder::~ProgrammingRecorder() {
    QueueRuns();
    if (waiting_.empty()) {
        return;
    }
    if (journal_) {
        // Sealed at the next start, when they are written.
        JournalWaiting();
    } else {
        WriteWaiting();
    }
}

void ProgrammingRecorder::EndRuns() {
    if (!repeats_.empty()) {
        QueueRuns();
        WriteWaiting();
    }
}

void ProgrammingRecorder::QueueRuns() {
    for (auto& [slot, repeat] : repeats_) {
        Queue(std::move(repeat.row), true);
    }
    repeats_.clear();
}

void ProgrammingRecorder::SealLeftOver() {
    std::string error;
    if (store_ && !sealed_left_over_) {
        sealed_left_over_ = true;
        if (!store_->SealLeftOver(error)) {
            FailSeal(error);
        }
    }
}

void ProgrammingRecorder::SealWritten(const std::string& attempt_id) {
    // A row that cannot be sealed now is kept in the file all the same; its
    // seal is tried again with the next attempt, or at the next start.
    std::string error;
    if (!store_->Seal(attempt_id, error)) {
        FailSeal(error);
        if (unsealed_.size() >= kMaxWaitingRows) {
            unsealed_.pop_front();  // left for the next start
        }
        unsealed_.push_back(attempt_id);
    }
}

bool ProgrammingRecorder::WriteJournalOnly(std::string& error) {
    std::vector<ProgrammingRecord> kept;
    if (!journal_->Load(kept, error)) {
        return false;
    }
    std::set<std::string> in_memory;
    for (const WaitingRow& w : waiting_) {
        in_memory.insert(w.row.attempt_id);
    }
    std::set<std::string> going_on;  // runs of failures not ended: not final yet
    for (const auto& [slot, repeat] : repeats_) {
        going_on.insert(repeat.row.attempt_id);
    }
    for (const ProgrammingRecord& row : kept) {
        if (in_memory.count(row.attempt_id) != 0) {
            continue;  // written from memory, in its newer state
        }
        if (!store_->Write(row, error)) {
            return false;
        }
        if (sealed_left_over_ && going_on.count(row.attempt_id) == 0) {
            SealWritten(row.attempt_id);
        }
    }
    return true;
}

void ProgrammingRecorder::OnAttemptEnded(const ProgrammingAttempt& attempt) {
    ProgrammingRecord row = MakeProgrammingRecord(attempt, station_);
    auto repeat = repeats_.find(attempt.slot);
    bool final = true;
    if (repeat != repeats_.end() && repeat->second.Continues(attempt, row)) {
        // The same failure again: its row counts one attempt more and ends later.
        ProgrammingRecord& held = repeat->second.row;
        ++held.attempts;
        held.ended_utc = row.ended_utc;
        held.result_text = row.result_text;
        row = held;
        final = false;
    } else {
        if (repeat != repeats_.end()) {
            // The run of failures before has ended: its row is final now.
            Queue(std::move(repeat->second.row), true);
            repeats_.erase(repeat);
        }
        if (attempt.result != 0) {
            repeats_[attempt.slot] =
                Repeat{attempt.result, attempt.serial, attempt.plug_sequence, row};
            final = false;
        }
    }
    Queue(std::move(row), final);
    WriteWaiting();
}

void ProgrammingRecorder::Queue(ProgrammingRecord row, bool final) {
    // A row still waiting from the attempt before is replaced, not repeated.
    for (WaitingRow& waiting : waiting_) {
        if (waiting.row.attempt_id == row.attempt_id) {
            waiting.row = std::move(row);
            waiting.journaled = false;  // its newer state is not
            waiting.seal = waiting.seal || final;
            return;
        }
    }
    if (waiting_.size() >= kMaxWaitingRows) {
        // Memory is spared; a row in the journal is still written from there.
        if (waiting_.front().journaled) {
            ++journal_only_;
        } else {
            ++lost_;
        }
        waiting_.pop_front();
    }
    waiting_.push_back(WaitingRow{std::move(row), false, false, final, false});
}

void ProgrammingRecorder::JournalWaiting() {
    if (journal_->Moved()) {
        // Removed with the record's folder: every waiting row goes into the new one.
        for (WaitingRow& w : waiting_) {
            w.journaled = false;
        }
        lost_ += static_cast<int>(journal_only_);  // gone with the folder
        journal_only_ = 0;
    }
    std::vector<ProgrammingRecord> rows;
    for (const WaitingRow& w : waiting_) {
        if (!w.journaled) {
            rows.push_back(w.row);
        }
    }
    std::string error;
    if (rows.empty() || !journal_->Append(rows, error)) {
        journal_failed_ = !rows.empty();
        return;
    }
    journal_failed_ = false;
    for (WaitingRow& w : waiting_) {
        w.journaled = true;
    }
}

bool ProgrammingRecorder::WriteWaiting() {
    std::string error;
    bool remade = false;
    if (store_ && store_->Gone()) {
        // The record's file or folder was removed while the program ran:
        // rows written to the old one would vanish with it.
        store_.reset();
        remade = true;
    }
    auto failed = [this](const std::string& reason) {
        for (WaitingRow& w : waiting_) {
            w.waited = true;
        }
        std::string told = reason;
        if (journal_) {
            JournalWaiting();
            if (journal_failed_) {
                told += "; the rows cannot be kept in " + journal_->Path() + " either";
            }
        }
        Fail(told);
        return false;
    };
    if (!store_) {
        // Tried again at every attempt: the folder may become writable.
        store_ = open_(true, error);
        if (!store_) {
            return failed(error);
        }
        if (remade && !told_remade_ && remade_hook_) {
            told_remade_ = true;
            remade_hook_();
        }
        if (journal_) {
            journal_->Ready(error);  // beside the record, while there is room
        }
    }
    // Rows written whose seal failed: tried again first.
    for (auto it = unsealed_.begin(); it != unsealed_.end();) {
        it = store_->Seal(*it, error) ? unsealed_.erase(it) : it + 1;
    }
    if (waiting_.empty() || !waiting_.front().earlier) {
        // No row of an earlier run waits in memory: what it left unsealed is
        // sealed before any row of this run is written (from the journal too).
        SealLeftOver();
    }
    size_t waited = 0;
    if (journal_only_ > 0) {
        // Older than every row waiting in memory: written (and sealed) first,
        // so that the chain keeps the order the attempts ended in.
        if (!WriteJournalOnly(error)) {
            store_.reset();
            return failed(error);
        }
        waited += journal_only_;
        written_ += static_cast<int>(journal_only_);
        journal_only_ = 0;
        if (written_hook_) {
            written_hook_();
        }
    }
    while (!waiting_.empty()) {
        const WaitingRow& next = waiting_.front();
        if (!next.earlier) {
            SealLeftOver();  // before the first row of this run
        }
        if (!store_->Write(next.row, error)) {
            store_.reset();  // reopened at the next attempt
            return failed(error);
        }
        if (next.seal) {
            SealWritten(next.row.attempt_id);
        }
        waited += next.waited ? 1 : 0;
        waiting_.pop_front();
        ++written_;
        if (written_hook_) {
            written_hook_();
        }
    }
    SealLeftOver();  // also when no row of this run was written yet
    // The record holds every row the journal kept: none is left to write
    // again at the next start.
    if (journal_ && journal_->Entries() > 0) {
        journal_->Clear(error);
    }
    if (outage_) {
        outage_ = false;
        told_ = false;  // the next outage is told again
        if (recovered_hook_ && waited > 0) {
            recovered_hook_(waited);
        }
    }
    return true;
}

void ProgrammingRecorder::FailSeal(const std::string& reason) {
    // Not an outage: the row is written; told once, not with every attempt.
    if (!told_seal_ && tell_operator_) {
        tell_operator_(reason);
    }
    told_seal_ = true;
}

void ProgrammingRecorder::Fail(const std::string& reason) {
    if (!told_ && tell_operator_) {
        tell_operator_(reason);
    }
    told_ = true;
    outage_ = true;
}

}  // namespace morvane
