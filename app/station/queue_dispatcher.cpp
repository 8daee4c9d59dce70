#include "app/station/queue_dispatcher.h"

namespace morvane {

QueueDispatcher::QueueDispatcher(std::function<void()> wake)
    : wake_(std::move(wake)), ui_thread_(std::this_thread::get_id()) {}

bool QueueDispatcher::RunSync(const std::function<void()>& work) {
    if (OnUiThread()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (shutting_down_) {
                return false;
            }
        }
        work();
        return true;
    }
    auto job = std::make_shared<Job>();
    job->work = &work;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutting_down_) {
            return false;
        }
        queue_.push_back(job);
    }
    if (wake_) {
        wake_();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return job->done || job->cancelled; });
    return job->done;
}

void QueueDispatcher::Post(std::function<void()> work) {
    auto job = std::make_shared<Job>();
    job->work = nullptr;
    job->posted = std::move(work);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutting_down_) {
            return;
        }
        queue_.push_back(std::move(job));
    }
    if (wake_) {
        wake_();
    }
}

std::shared_ptr<QueueDispatcher::Job> QueueDispatcher::NextLocked() {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (!(*it)->Waited() || waited_running_ == 0) {
            std::shared_ptr<Job> job = *it;
            queue_.erase(it);
            return job;
        }
    }
    return nullptr;
}

void QueueDispatcher::BeginShutdown() {
    std::deque<std::shared_ptr<Job>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutting_down_ = true;
        dropped.swap(queue_);
        for (auto& job : dropped) {
            job->cancelled = true;
        }
    }
    cv_.notify_all();
}

void QueueDispatcher::RunPending() {
    for (;;) {
        std::shared_ptr<Job> job;
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job = NextLocked();
            if (job == nullptr) {
                return;
            }
            if (job->Waited()) {
                ++waited_running_;
                more = !queue_.empty();
            }
        }
        if (more && wake_) {
            // A question waits for its answer in a loop of its own, which
            // runs what was posted meanwhile when woken; what is queued
            // already was woken for before this call, so wake again.
            wake_();
        }
        if (!job->Waited()) {
            job->posted();
            continue;
        }
        // The waiting caller keeps the work alive until done or cancelled is set.
        (*job->work)();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --waited_running_;
            job->done = true;
        }
        cv_.notify_all();
    }
}

}  // namespace morvane
