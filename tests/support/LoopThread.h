// A run loop on a thread of its own, for tests that post to it or watch descriptors from outside.
#pragma once

#include <atomic>
#include <thread>

#include "platform/base/RunLoop.h"

namespace orvo::test {

// Runs a loop on its own thread until destroyed; that thread is the loop's main thread from the
// moment the constructor returns.
class LoopThread {
public:
    LoopThread() : thread_([this] { loop.run(); }) {
        std::atomic<bool> running{false};
        loop.post([&running] { running = true; });
        while (!running) std::this_thread::yield();
    }
    ~LoopThread() {
        loop.stop();
        thread_.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    RunLoop loop;

private:
    std::thread thread_;
};

}  // namespace orvo::test
