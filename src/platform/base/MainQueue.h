// The main-thread queue: other threads hand work to the main thread through it.
//
// The application's event loop drains its queue on the main thread; tests and tools without a
// loop use ManualMainQueue and drain it where they play the main thread. Posting may allocate
// (a closure is stored), so it is not for the render thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orvo {

class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs work later on the main thread; closures run in the order they were posted. Callable
    // from any thread but the render thread.
    virtual void post(std::function<void()> work) = 0;
};

// A main queue drained on demand: the thread that calls drain() acts as the main thread.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;

    // Runs every closure posted so far, and those they post in turn; the number run.
    size_t drain();

    // Waits up to limit for a closure to be posted, then drains; the number run.
    size_t waitAndDrain(std::chrono::milliseconds limit);

    // Closures waiting to run.
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
};

}  // namespace orvo
