#pragma once
// Notices (a plain message with OK) that the thread telling them must not
// wait for: the watch thread's record and server troubles. They are shown
// one after another on a thread of their own; the watch thread goes on.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/operator_dialogs.h"

namespace morvane {

class NoticeQueue {
public:
    explicit NoticeQueue(IOperatorDialogs& dialogs);
    // Shows what is still queued (once shutdown has begun the dialogs
    // return at once), then ends.
    ~NoticeQueue();
    NoticeQueue(const NoticeQueue&) = delete;
    NoticeQueue& operator=(const NoticeQueue&) = delete;

    // From any thread; returns at once.
    void Tell(std::string text);

private:
    void Run();

    IOperatorDialogs& dialogs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> texts_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace morvane
