// The non-blocking paths of real-time diagnostics: the lock-free queue and the warning drain.
#include "engine/core/RtWarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/BoundedQueue.h"

using namespace orvo;

namespace {
// collect receives the text and nothing else, so it finds its vector through this pointer. Point
// it at a live vector before a drain that may deliver something, because collect dereferences it
// unchecked.
std::vector<std::string>* drained = nullptr;
void collect(const char* text) { drained->push_back(text); }
}  // namespace

TEST(BoundedQueue, FullAndEmptyAreRefusedNotBlocked) {
    orvo::BoundedQueue<int, 4> q;
    int v = 0;
    EXPECT_FALSE(q.pop(v));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(q.push(i));
    EXPECT_FALSE(q.push(99));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(q.pop(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(q.pop(v));
}

TEST(BoundedQueue, ManyProducersLoseNothingThatWasAccepted) {
    orvo::BoundedQueue<uint32_t, 1024> q;
    constexpr uint32_t kThreads = 8, kEach = 20000;
    std::atomic<uint32_t> accepted{0};
    std::atomic<bool> done{false};
    std::vector<uint32_t> seen;
    std::thread consumer([&] {
        uint32_t v;
        for (;;) {
            if (q.pop(v))
                seen.push_back(v);
            else if (done.load())
                break;
        }
    });
    std::vector<std::thread> producers;
    for (uint32_t t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            // Thread 2 sends 40000 to 59999, so no two pushes carry the same value and a repeat in
            // seen must come from the queue.
            for (uint32_t i = 0; i < kEach; ++i)
                if (q.push(t * kEach + i)) accepted.fetch_add(1);
        });
    for (auto& p : producers) p.join();
    done = true;
    consumer.join();
    // The consumer may find the queue empty just before a last push and then read done as true.
    // Such leftovers are collected here, after the joins, when no other thread touches the queue
    // or seen.
    uint32_t v;
    while (q.pop(v)) seen.push_back(v);
    EXPECT_EQ(seen.size(), accepted.load());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a value came out twice";
}

TEST(RtWarn, QueuedTextsDrainInOrderAndOverflowIsCounted) {
    std::vector<std::string> texts;
    drained = &texts;
    // Takes out whatever was queued before this test, so that the counts below start from an empty
    // queue.
    orvo::rtWarnDrain(collect);
    texts.clear();
    orvo::rtWarn("Voice overflow!\n");
    orvo::rtWarn("Ghost KeyOff\n");
    EXPECT_EQ(orvo::rtWarnDrain(collect), 2u);
    EXPECT_EQ(texts, (std::vector<std::string>{"Voice overflow!\n", "Ghost KeyOff\n"}));

    // The counter is cumulative, so the difference is what matters: 300 texts into an empty queue
    // of 256 leave 44 refused.
    const uint64_t before = orvo::rtWarnDropped();
    for (int i = 0; i < 300; ++i) orvo::rtWarn("x\n");
    EXPECT_EQ(orvo::rtWarnDropped() - before, 300u - 256u);
    texts.clear();
    EXPECT_EQ(orvo::rtWarnDrain(collect), 256u);
    drained = nullptr;
}
