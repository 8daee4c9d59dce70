#include "app/station/notice_queue.h"

namespace morvane {

NoticeQueue::NoticeQueue(IOperatorDialogs& dialogs)
    : dialogs_(dialogs), thread_([this] { Run(); }) {}

NoticeQueue::~NoticeQueue() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void NoticeQueue::Tell(std::string text) {
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(std::move(text));
    }
    changed_.notify_all();
}

void NoticeQueue::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !texts_.empty(); });
        if (texts_.empty()) {
            return;  // ending, and everything was shown
        }
        std::string text = std::move(texts_.front());
        texts_.pop_front();
        lock.unlock();
        dialogs_.MessageBox(text, MessageButtons::kOk);
        lock.lock();
    }
}

}  // namespace morvane
