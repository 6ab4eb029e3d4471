// The manual main queue: a locked list of closures, run by whoever drains it.
#include "platform/base/MainQueue.h"

#include <utility>

namespace orvo {

void ManualMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_.push_back(std::move(work));
    }
    posted_.notify_all();
}

size_t ManualMainQueue::drain() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (work_.empty()) return ran;
            next = std::move(work_.front());
            work_.pop_front();
        }
        // Run outside the lock: the closure may post more work.
        if (next) next();
        ++ran;
    }
}

size_t ManualMainQueue::waitAndDrain(std::chrono::milliseconds limit) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_.wait_for(lock, limit, [this] { return !work_.empty(); });
    }
    return drain();
}

size_t ManualMainQueue::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return work_.size();
}

}  // namespace orvo
