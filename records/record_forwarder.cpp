#include "records/record_forwarder.h"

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

RecordForwarder::RecordForwarder(RecordForwarderOptions options) : options_(std::move(options)) {
    thread_ = std::thread([this] { Run(); });
}

RecordForwarder::~RecordForwarder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RecordForwarder::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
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
            lock.unlock();
            bool ok = SendWaiting();
            lock.lock();
            reachable_ = ok;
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
    if (!local_) {
        // Nothing is waiting before the file exists.
        local_ = SqliteRecordStore::Open(options_.local_path, false, error);
        if (!local_) {
            return true;
        }
    }
    for (;;) {
        std::vector<ProgrammingRecord> rows;
        if (!local_->Waiting(kBatchRows, rows, error)) {
            local_.reset();
            Fail(error);
            return false;
        }
        if (rows.empty()) {
            return true;
        }
        if (!server_) {
            server_ = PostgresRecordStore::Open(options_.server, true, error);
            if (!server_) {
                Fail(error);
                return false;
            }
        }
        for (const ProgrammingRecord& row : rows) {
            if (!server_->Append(row, error)) {
                server_.reset();  // connected again at the next try
                Fail(MaskConnectionPassword(options_.server) + ": " + error);
                return false;
            }
            // Marked only after the server committed it. Should this fail,
            // the row is sent again and the server keeps its first copy.
            if (!local_->MarkSent(row.attempt_id, error)) {
                local_.reset();
                Fail(error);
                return false;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ++sent_;
        }
    }
}

void RecordForwarder::Fail(const std::string& reason) {
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tell = !told_;
        told_ = true;
    }
    if (tell && options_.tell_operator) {
        options_.tell_operator(reason);
    }
}

}  // namespace morvane
