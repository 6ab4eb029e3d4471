// The fixed pool: order of the used list, exhaustion, wrap and broken invariants.
#include "engine/core/Pool.h"

#include <gtest/gtest.h>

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
