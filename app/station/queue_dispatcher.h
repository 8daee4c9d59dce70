#pragma once
// The UI dispatcher both front ends use: work from other threads waits in a
// queue until the user-interface thread runs it with RunPending. While a
// waited-for job (a question) runs and waits for the operator, the front
// end's loop goes on calling RunPending: posted work (lines) still runs
// then, the next waited-for job only once the open one has returned, so
// that questions come one at a time.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/ui_dispatcher.h"

namespace morvane {

class QueueDispatcher : public IUiDispatcher {
public:
    // wake is called (from any thread, without the lock) whenever work was queued;
    // the front end makes its loop call RunPending soon after.
    explicit QueueDispatcher(std::function<void()> wake);

    // The thread that constructs the dispatcher is the user-interface thread.
    // Called there, RunSync runs the work directly.
    bool RunSync(const std::function<void()>& work) override;
    void Post(std::function<void()> work) override;
    void BeginShutdown() override;

    // Runs the queued work; on the user-interface thread.
    void RunPending();
    bool OnUiThread() const { return std::this_thread::get_id() == ui_thread_; }

private:
    struct Job {
        const std::function<void()>* work;  // a waited-for job's, kept by its caller
        std::function<void()> posted;       // a posted job's own
        bool done = false;
        bool cancelled = false;
        bool Waited() const { return work != nullptr; }
    };
    // The next job to run now; none when only waited-for jobs are left
    // while one of them runs.
    std::shared_ptr<Job> NextLocked();

    std::function<void()> wake_;
    std::thread::id ui_thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool shutting_down_ = false;
    int waited_running_ = 0;  // waited-for jobs running now (UI thread)
};

}  // namespace morvane
