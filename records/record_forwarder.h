#pragma once
// Sends the rows a station keeps for the records server. Every row is first
// written to the station's SQLite file, marked as waiting; a thread of its own
// sends the waiting rows in order and marks each one sent only after the
// server committed it. When the server cannot be reached programming goes on,
// the operator is told once, and the rows wait in the file until a later try
// (here or in a later run) reaches it: none is lost, and since the server keeps
// one row per attempt id, none is stored twice. A row whose attempt count grew
// (a failure repeated) waits again and is sent again with its new count.
// Sealed rows go with their seal as they are, after the station's key; a row
// is sent once it is sealed (rows written before rows were sealed as they are).
//
// Closing never waits for a server that hangs: a connection not yet answered
// when the forwarder ends is abandoned at once, a statement (and the last
// round) gets kStopGrace to finish; rows not sent stay waiting in the file.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "records/record_store.h"

namespace morvane {

class SqliteRecordStore;
class PostgresRecordStore;

struct RecordForwarderOptions {
    std::string local_path;  // the station's SQLite file
    std::string server;      // the server's address (may hold a password)
    // Waiting time between tries while the server cannot be reached.
    std::chrono::milliseconds retry{std::chrono::seconds(30)};
    // Gets the reason (UTF-8, no password) at the first failure of each
    // outage; called from the forwarder's thread.
    std::function<void(const std::string&)> tell_operator;
    // Gets the number of rows sent when an outage told by `tell_operator`
    // has ended (the rows that waited are on the server); same thread.
    std::function<void(int rows)> tell_recovered;
};

class RecordForwarder {
public:
    // Starts the thread, which sends what earlier runs left waiting at once.
    explicit RecordForwarder(RecordForwarderOptions options);
    // Sends what is waiting once more unless the last try failed, then ends
    // the thread, within kStopGrace. What cannot be sent stays waiting for
    // the next run.
    ~RecordForwarder();

    static constexpr std::chrono::milliseconds kStopGrace{50};
    RecordForwarder(const RecordForwarder&) = delete;
    RecordForwarder& operator=(const RecordForwarder&) = delete;

    // A row was written: send it now.
    void Wake();

    // The run ended by itself (--once), not by a stop: sends what is
    // waiting, for at most `limit`. Returns at once when the last try
    // failed; rows not sent wait for a later run.
    void Drain(std::chrono::milliseconds limit);
    static constexpr std::chrono::milliseconds kEndDrain{900};

    // Rows sent since the start; whether the last try reached the server.
    int Sent() const;
    bool Reachable() const;

private:
    void Run();
    // Sends every waiting row; false when the server or the file failed.
    bool SendWaiting();
    // Connects when there is no connection; false (told) when that fails.
    bool Connect();
    // Sends the waiting profile changes and events, after the attempts.
    bool SendTrailAndEvents();
    // Records the keys of the stations whose rows are sent, before their rows.
    bool PutStationKeys(std::string& error);
    void Fail(const std::string& reason);

    RecordForwarderOptions options_;
    std::unique_ptr<SqliteRecordStore> local_;
    std::unique_ptr<PostgresRecordStore> server_;
    // The station keys this connection has recorded on the server.
    std::set<std::string> keys_put_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = true;
    bool stopping_ = false;
    bool finished_ = false;    // the thread's last round is over
    bool connecting_ = false;  // the thread waits for the server's first answer
    bool sending_ = false;     // a round is under way
    uint64_t rounds_started_ = 0;
    uint64_t rounds_done_ = 0;
    int abandon_fd_ = -1;  // an eventfd: readable once calls are to be abandoned
    bool reachable_ = false;
    bool told_ = false;  // of the outage under way
    int sent_ = 0;
    int sent_before_outage_ = 0;
    std::atomic<bool> stop_now_{false};  // the local file's waits end
    std::thread thread_;
};

}  // namespace morvane
