#include "records/programming_recorder.h"

#include <sys/random.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <random>

#include "base/windows1252.h"
#include "profiles/profile.h"
#include "records/record_texts.h"

namespace morvane {

std::string StationName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

std::string NewAttemptId() {
    unsigned char bytes[16] = {};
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
    r.operator_name = attempt.operator_name;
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

void ProgrammingRecorder::Prepare() {
    std::string ignored;
    if (!store_) {
        store_ = open_(false, ignored);
    }
}

ProgrammingRecorder::~ProgrammingRecorder() {
    if (!waiting_.empty()) {
        WriteWaiting();
    }
}

void ProgrammingRecorder::OnAttemptEnded(const ProgrammingAttempt& attempt) {
    ProgrammingRecord row = MakeProgrammingRecord(attempt, station_);
    auto repeat = repeats_.find(attempt.slot);
    if (repeat != repeats_.end() && repeat->second.Continues(attempt, row)) {
        // The same failure again: its row counts one attempt more and ends later.
        ProgrammingRecord& held = repeat->second.row;
        ++held.attempts;
        held.ended_utc = row.ended_utc;
        held.result_text = row.result_text;
        row = held;
    } else if (attempt.result != 0) {
        repeats_[attempt.slot] = Repeat{attempt.result, attempt.serial, attempt.plug_sequence, row};
    }
    if (attempt.result == 0) {
        repeats_.erase(attempt.slot);
    }
    Queue(std::move(row));
    WriteWaiting();
}

void ProgrammingRecorder::Queue(ProgrammingRecord row) {
    // A row still waiting from the attempt before is replaced, not repeated.
    for (ProgrammingRecord& waiting : waiting_) {
        if (waiting.attempt_id == row.attempt_id) {
            waiting = std::move(row);
            return;
        }
    }
    if (waiting_.size() >= kMaxWaitingRows) {
        waiting_.pop_front();
        ++lost_;
    }
    waiting_.push_back(std::move(row));
}

void ProgrammingRecorder::WriteWaiting() {
    std::string error;
    bool remade = false;
    if (store_ && store_->Gone()) {
        // The record's file or folder was removed while the program ran:
        // rows written to the old one would vanish with it.
        store_.reset();
        remade = true;
    }
    if (!store_) {
        // Tried again at every attempt: the folder may become writable.
        store_ = open_(true, error);
        if (!store_) {
            Fail(error);
            return;
        }
        if (remade && !told_remade_ && remade_hook_) {
            told_remade_ = true;
            remade_hook_();
        }
    }
    while (!waiting_.empty()) {
        if (!store_->Write(waiting_.front(), error)) {
            store_.reset();  // reopened at the next attempt
            Fail(error);
            return;
        }
        waiting_.pop_front();
        ++written_;
        if (written_hook_) {
            written_hook_();
        }
    }
}

void ProgrammingRecorder::Fail(const std::string& reason) {
    if (!told_ && tell_operator_) {
        told_ = true;
        tell_operator_(reason);
    }
}

}  // namespace morvane
