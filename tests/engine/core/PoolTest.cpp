// The fixed pool: order of the used list, exhaustion, wrap, which slot a take gives, and broken
// invariants.
#include "engine/core/Pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/AudioEvent.h"

using namespace orvo;

namespace {

struct Item {
    int32_t v;
};

std::vector<Item*> usedList(const Pool<Item>& pool) {
    std::vector<Item*> out;
    for (auto* s = pool.getFirstUsed(); s; s = s->next) out.push_back(s->element);
    return out;
}

// The used list read backwards must be the same list: checks the previous links.
std::vector<Item*> usedListBackwards(const Pool<Item>& pool) {
    std::vector<Item*> out;
    for (auto* s = pool.getLastUsed(); s; s = s->prev) out.insert(out.begin(), s->element);
    return out;
}

int32_t take(Pool<Item>& pool) {
    auto* s = pool.get();
    return s ? static_cast<int32_t>(s->element - pool.elementAt(0)) : -1;
}

// The rule of which slot a take gives, written as the plain search it states: from the cursor
// through the whole pool, wrapping at the end; the cursor stops past the slot found and stays
// put when none is free.
class LinearPoolModel {
public:
    explicit LinearPoolModel(int32_t capacity) : inUse(static_cast<size_t>(capacity), false) {}

    int32_t take() {
        const int32_t n = static_cast<int32_t>(inUse.size());
        for (int32_t k = 0; k < n; ++k) {
            const int32_t i = (cursor + k) % n;
            if (!inUse[static_cast<size_t>(i)]) {
                inUse[static_cast<size_t>(i)] = true;
                cursor = (i + 1) % n;
                return i;
            }
        }
        return -1;
    }
    void put(int32_t i) { inUse[static_cast<size_t>(i)] = false; }
    int32_t getCursor() const { return cursor; }

private:
    std::vector<bool> inUse;
    int32_t cursor = 0;
};

}  // namespace

TEST(Pool, UsedListKeepsTakingOrder) {
    Pool<Item> pool(8);
    Item* a = pool.get()->element;
    Item* b = pool.get()->element;
    Item* c = pool.get()->element;
    EXPECT_EQ(usedList(pool), (std::vector<Item*>{a, b, c}));

    pool.put(b);
    EXPECT_EQ(usedList(pool), (std::vector<Item*>{a, c}));
    EXPECT_EQ(usedListBackwards(pool), (std::vector<Item*>{a, c}));

    pool.put(c);  // the last used one
    EXPECT_EQ(usedList(pool), (std::vector<Item*>{a}));
    EXPECT_EQ(usedListBackwards(pool), (std::vector<Item*>{a}));
    Item* d = pool.get()->element;
    EXPECT_EQ(usedList(pool), (std::vector<Item*>{a, d}));
    EXPECT_EQ(usedListBackwards(pool), (std::vector<Item*>{a, d}));

    pool.put(a);
    pool.put(d);
    EXPECT_EQ(pool.getFirstUsed(), nullptr);
    EXPECT_EQ(pool.getLastUsed(), nullptr);
}

TEST(Pool, StorageStartsZeroFilled) {
    Pool<AudioEvent> pool(16);
    for (int32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(pool.elementAt(i)->status, kEventIdle);
        EXPECT_EQ(pool.elementAt(i)->nextEvent, nullptr);
    }
    auto* s = pool.get();
    EXPECT_TRUE(s->inUse);
    EXPECT_FALSE(s->ready);
}

TEST(Pool, FullPoolGivesNoneAndKeepsItsState) {
    Pool<Item> pool(4);
    for (int i = 0; i < 4; ++i) ASSERT_NE(pool.get(), nullptr);
    pool.put(pool.elementAt(1));
    ASSERT_NE(pool.get(), nullptr);  // finds slot 1 after passing over the others
    const int32_t next = pool.getNextIndex();
    const auto before = usedList(pool);
    EXPECT_EQ(pool.get(), nullptr);
    EXPECT_EQ(pool.getNextIndex(), next);
    EXPECT_EQ(usedList(pool), before);
}

TEST(Pool, ReturnedSlotIsTakenAgainOnlyAfterTheSearchWraps) {
    Pool<Item> pool(4);
    Item* first = pool.get()->element;
    pool.put(first);
    std::vector<Item*> taken;
    for (int i = 0; i < 4; ++i) taken.push_back(pool.get()->element);
    EXPECT_NE(taken[0], first);
    EXPECT_NE(taken[1], first);
    EXPECT_NE(taken[2], first);
    EXPECT_EQ(taken[3], first);  // the search wrapped back to slot 0
}

// Each row: a take (put < 0) with the slot it must give (-1: none), or a return of slot put.
struct PoolStep {
    int32_t put;
    int32_t slot;
};

TEST(Pool, TakesGiveTheFirstFreeSlotFromTheCursor) {
    const std::vector<PoolStep> steps = {
        {-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {-1, 4}, {-1, 5},  // fill: the cursor wraps to 0
        {4, 0},  {1, 0},  {-1, 1},                               // 4 went back first, 1 comes first
        {-1, 4}, {-1, -1},                                       // full: nothing, the cursor stays
        {0, 0},  {5, 0},  {-1, 5},                               // the cursor is at 5, past 0
        {-1, 0}, {2, 0},  {3, 0}, {-1, 2}, {4, 0}, {-1, 3},      // from 3, 3 comes before 4
        {-1, 4}, {-1, -1},
    };
    Pool<Item> pool(6);
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        if (steps[k].put >= 0)
            pool.put(pool.elementAt(steps[k].put));
        else
            EXPECT_EQ(take(pool), steps[k].slot);
    }
}

TEST(Pool, FreeSlotIsFoundAcrossWordsAndLevels) {
    // 64^2 + 5 slots: three levels of the bitmap, the last word of each only partly used.
    constexpr int32_t kCount = 64 * 64 + 5;
    Pool<Item> pool(kCount);
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(take(pool), i);
    EXPECT_EQ(pool.getNextIndex(), 0);
    EXPECT_EQ(take(pool), -1);
    EXPECT_EQ(pool.getNextIndex(), 0);

    pool.put(pool.elementAt(kCount - 1));  // the last slot, in the partly used word
    pool.put(pool.elementAt(70));
    EXPECT_EQ(take(pool), 70);
    EXPECT_EQ(take(pool), kCount - 1);
    EXPECT_EQ(pool.getNextIndex(), 0);

    pool.put(pool.elementAt(3000));
    pool.put(pool.elementAt(10));  // behind the cursor once it passes 3000
    EXPECT_EQ(take(pool), 10);
    EXPECT_EQ(take(pool), 3000);
    EXPECT_EQ(take(pool), -1);
    EXPECT_EQ(pool.getNextIndex(), 3001);

    pool.put(pool.elementAt(5));  // only one free, behind the cursor: the search wraps to it
    EXPECT_EQ(take(pool), 5);
    EXPECT_EQ(pool.getNextIndex(), 6);
}

// Random takes and returns, mostly near full, against the plain search: the same slot each
// time, the same cursor, the same used list.
TEST(Pool, TakesMatchThePlainSearch) {
    for (const int32_t count : {1, 2, 63, 64, 65, 200, 4095, 4096, 4097, 64 * 64 * 64 + 3}) {
        SCOPED_TRACE(count);
        Pool<Item> pool(count);
        LinearPoolModel model(count);
        std::vector<int32_t> used;  // in taking order
        std::mt19937 rng(static_cast<uint32_t>(count));
        const int32_t steps = count + 20000;
        for (int32_t k = 0; k < steps; ++k) {
            // Fill first; then keep the pool within a few slots of full, full at times.
            const bool doTake = used.empty() || (static_cast<int32_t>(used.size()) < count &&
                                                 (k < count || rng() % 2 == 0));
            if (doTake) {
                const int32_t want = model.take();
                const int32_t got = take(pool);
                ASSERT_EQ(got, want) << "step " << k;
                if (got >= 0) used.push_back(got);
            } else {
                const size_t at = rng() % used.size();
                const int32_t slot = used[at];
                used.erase(used.begin() + static_cast<std::ptrdiff_t>(at));
                pool.put(pool.elementAt(slot));
                model.put(slot);
            }
            ASSERT_EQ(pool.getNextIndex(), model.getCursor()) << "step " << k;
            if (static_cast<int32_t>(used.size()) == count) {
                ASSERT_EQ(take(pool), -1);
                ASSERT_EQ(model.take(), -1);
            }
        }
        std::vector<Item*> expect;
        for (int32_t slot : used) expect.push_back(pool.elementAt(slot));
        EXPECT_EQ(usedList(pool), expect);
        EXPECT_EQ(usedListBackwards(pool), expect);
    }
}

TEST(PoolDeathTest, ForeignOrFreeElementIsABrokenInvariant) {
    Pool<Item> pool(4);
    Item outside{};
    EXPECT_DEATH(pool.put(&outside), "idx >= 0 && idx < count");
    Item* taken = pool.get()->element;
    EXPECT_DEATH(pool.put(reinterpret_cast<Item*>(reinterpret_cast<char*>(taken) + 1)), "el == &\\(elements\\[idx\\]\\)");
    EXPECT_DEATH(pool.put(pool.elementAt(2)), "inUse");
    pool.put(taken);
    EXPECT_DEATH(pool.put(taken), "inUse");
}
