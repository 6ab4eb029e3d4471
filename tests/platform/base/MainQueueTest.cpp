// Tests of the manual main queue: order, work posted while draining, posts from other threads.
#include "platform/base/MainQueue.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Posts closures to a manual queue and checks that nothing runs until a drain call, which runs
// them in posting order on the calling thread and returns how many ran. The first test drains work
// posted up front and from inside a closure; in the second, waitAndDrain blocks until a worker
// thread posts.
TEST(MainQueue, RunsClosuresInOrderOnTheDrainingThread) {
    orvo::ManualMainQueue queue;
    std::vector<int> ran;
    const auto drainer = std::this_thread::get_id();
    bool onDrainer = true;
    for (int i = 0; i < 3; ++i) {
        queue.post([&, i] {
            ran.push_back(i);
            onDrainer &= std::this_thread::get_id() == drainer;
            if (i == 1) queue.post([&] { ran.push_back(10); });  // posted while draining
        });
    }
    EXPECT_EQ(queue.pending(), 3u);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.drain(), 4u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 10}));
    EXPECT_TRUE(onDrainer);
    EXPECT_EQ(queue.drain(), 0u);
}

TEST(MainQueue, WaitAndDrainTakesWorkPostedFromAnotherThread) {
    orvo::ManualMainQueue queue;
    std::atomic<int> ran{0};
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        queue.post([&] { ran.fetch_add(1); });
    });
    // The limit is far above the worker's 20 ms sleep, so a slow machine does not fail the test.
    EXPECT_EQ(queue.waitAndDrain(5s), 1u);
    EXPECT_EQ(ran.load(), 1);
    worker.join();
    EXPECT_EQ(queue.waitAndDrain(1ms), 0u);
}

}  // namespace
