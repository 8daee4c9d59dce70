#include "records/programming_recorder.h"

#include <sys/random.h>
#include <unistd.h>

#include <climits>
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
    return r;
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
    if (waiting_.size() >= kMaxWaitingRows) {
        waiting_.pop_front();
        ++lost_;
    }
    waiting_.push_back(MakeProgrammingRecord(attempt, station_));
    WriteWaiting();
}

void ProgrammingRecorder::WriteWaiting() {
    std::string error;
    if (!store_) {
        // Tried again at every attempt: the folder may become writable.
        store_ = open_(true, error);
        if (!store_) {
            Fail(error);
            return;
        }
    }
    while (!waiting_.empty()) {
        if (!store_->Append(waiting_.front(), error)) {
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
