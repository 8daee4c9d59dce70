#include "records/record_forwarder.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

// Rows read from the file per round, so that a long backlog is not held in
// memory at once.
constexpr int kBatchRows = 200;

}  // namespace

RecordForwarder::RecordForwarder(RecordForwarderOptions options)
    : options_(std::move(options)), abandon_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] {
        Run();
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        wake_.notify_all();
    });
}

RecordForwarder::~RecordForwarder() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    // A station's file held by another process does not hold up the end.
    stop_now_ = true;
    // A connection that has not been answered yet is given up at once; a
    // statement on a server that answered gets a moment to end.
    if (connecting_ || !wake_.wait_for(lock, kStopGrace, [this] { return finished_; })) {
        // A call to a server that hangs: given up, its rows stay waiting.
        uint64_t one = 1;
        ssize_t ignored = ::write(abandon_fd_, &one, sizeof one);
        (void)ignored;
    }
    lock.unlock();
    thread_.join();
    if (abandon_fd_ >= 0) {
        ::close(abandon_fd_);
    }
}

void RecordForwarder::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void RecordForwarder::Drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto failed = [this] { return rounds_done_ > 0 && !sending_ && !reachable_; };
    if (failed()) {
        return;
    }
    // A round that starts from now on sends every row written so far.
    const uint64_t target = rounds_started_ + 1;
    woken_ = true;
    wake_.notify_all();
    wake_.wait_for(lock, limit, [&] { return rounds_done_ >= target || finished_ || failed(); });
}

int RecordForwarder::Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

bool RecordForwarder::Reachable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reachable_;
}

void RecordForwarder::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) {
            // A last round for the rows of the last moments, unless the
            // server just failed: then they wait for the next run rather than
            // holding up the end of this one.
            if (woken_ && reachable_) {
                lock.unlock();
                SendWaiting();
            }
            return;
        }
        if (woken_) {
            woken_ = false;
            sending_ = true;
            const uint64_t round = ++rounds_started_;
            lock.unlock();
            bool ok = SendWaiting();
            lock.lock();
            reachable_ = ok;
            if (ok && told_) {
                // The outage has ended: its rows are on the server.
                told_ = false;
                const int rows = sent_ - sent_before_outage_;
                if (options_.tell_recovered) {
                    lock.unlock();
                    options_.tell_recovered(rows);
                    lock.lock();
                }
            }
            sending_ = false;
            rounds_done_ = round;
            wake_.notify_all();
            continue;
        }
        if (reachable_) {
            wake_.wait(lock, [this] { return woken_ || stopping_; });
        } else if (!wake_.wait_for(lock, options_.retry, [this] { return stopping_; })) {
            woken_ = true;  // time to try again
        }
    }
}

bool RecordForwarder::SendWaiting() {
    std::string error;
    if (local_ && local_->Gone()) {
        // The record's folder was removed and made again: the rows wait in the new file.
        local_.reset();
    }
    if (!local_) {
        // Nothing is waiting before the file exists.
        local_ = SqliteRecordStore::Open(options_.local_path, false, error);
        if (!local_) {
            return true;
        }
        local_->SetBusyGiveUp([this] { return stop_now_.load(); });
    }
    for (;;) {
        std::vector<ProgrammingRecord> rows;
        if (!local_->Waiting(kBatchRows, rows, error)) {
            local_.reset();
            Fail(error);
            return false;
        }
        if (rows.empty()) {
            return SendTrailAndEvents();
        }
        if (!Connect() || !PutStationKeys(error)) {
            return false;
        }
        for (const ProgrammingRecord& row : rows) {
            if (!server_->Write(row, error)) {
                server_.reset();  // connected again at the next try
                Fail(MaskConnectionPassword(options_.server) + ": " + error);
                return false;
            }
            // Marked only after the server committed it. Should this fail,
            // the row is sent again and the server keeps its first copy.
            if (!local_->MarkSent(row, error)) {
                local_.reset();
                Fail(error);
                return false;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ++sent_;
        }
    }
}

bool RecordForwarder::Connect() {
    if (server_) {
        return true;
    }
    std::string error;
    ServerCallLimits limits;
    limits.abandon_fd = abandon_fd_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connecting_ = true;
    }
    server_ = PostgresRecordStore::Open(options_.server, true, error, limits);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connecting_ = false;
    }
    if (!server_) {
        Fail(error);
        return false;
    }
    keys_put_.clear();
    return true;
}

bool RecordForwarder::SendTrailAndEvents() {
    // After the attempts: the waiting profile changes, then the events, each
    // table's in the order of its chains (their rows are sealed as they are
    // written, so in the order of their row numbers), sealed as they are.
    std::string error;
    for (;;) {
        std::vector<ProfileChangeRow> changes;
        std::vector<RecordEvent> events;
        if (!local_->WaitingChanges(kBatchRows, changes, error) ||
            (changes.empty() && !local_->WaitingEvents(kBatchRows, events, error))) {
            local_.reset();
            Fail(error);
            return false;
        }
        if (changes.empty() && events.empty()) {
            return true;
        }
        if (!Connect() || !PutStationKeys(error)) {
            return false;
        }
        for (const ProfileChangeRow& change : changes) {
            if (!server_->WriteChanges({change}, error)) {
                server_.reset();
                Fail(MaskConnectionPassword(options_.server) + ": " + error);
                return false;
            }
            if (!local_->MarkChangeSent(change.change_id, error)) {
                local_.reset();
                Fail(error);
                return false;
            }
        }
        for (const RecordEvent& event : events) {
            if (!server_->WriteEvent(event, error)) {
                server_.reset();
                Fail(MaskConnectionPassword(options_.server) + ": " + error);
                return false;
            }
            if (!local_->MarkEventSent(event.event_id, error)) {
                local_.reset();
                Fail(error);
                return false;
            }
        }
    }
}

bool RecordForwarder::PutStationKeys(std::string& error) {
    std::vector<StationKeyRow> keys;
    if (!local_->StationKeys(keys, error)) {
        local_.reset();
        Fail(error);
        return false;
    }
    for (const StationKeyRow& key : keys) {
        if (keys_put_.count(key.station) != 0) {
            continue;
        }
        if (!server_->PutStationKey(key, error)) {
            server_.reset();
            Fail(MaskConnectionPassword(options_.server) + ": " + error);
            return false;
        }
        keys_put_.insert(key.station);
    }
    return true;
}

void RecordForwarder::Fail(const std::string& reason) {
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tell = !told_;
        if (tell) {
            sent_before_outage_ = sent_;
        }
        told_ = true;
    }
    if (tell && options_.tell_operator) {
        options_.tell_operator(reason);
    }
}

}  // namespace morvane
