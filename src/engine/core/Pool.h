// A fixed-capacity pool of records with a list of those in use, oldest first.
//
// A take gives the first free slot at or after a cursor, in index order and wrapping at the end,
// and moves the cursor past it; so a record just returned stays out of circulation until the
// cursor has passed over the whole pool. The free slot is found in a bitmap of the slots in use
// with a summary tree above it (a bit per word of the level below, set while that word is full):
// a take or a return reads or writes one word per level, at most 6 for any capacity (4 for half
// a million), however full the pool is. Not locked: callers hold the engine lock.
//
// Records, slots and bitmap are allocated once, zeroed by the system (ZeroedArray), and a slot is
// written only when taken: pages of a large pool that are never used are never touched. A record
// holds zero bytes until its taker fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/OrvoAssert.h"
#include "engine/core/ZeroedArray.h"

namespace orvo {

template <typename T>
class Pool {
public:
    struct Slot {
        T* element = nullptr;  // set when the slot is taken
        Slot* prev = nullptr;
        Slot* next = nullptr;
        bool inUse = false;
        bool ready = false;  // the taker has finished filling the element
    };

    explicit Pool(int32_t capacity) : count(capacity) {
        ORVO_ASSERT(capacity > 0);
        elements = makeZeroedArray<T>(static_cast<size_t>(capacity));
        slots = makeZeroedArray<Slot>(static_cast<size_t>(capacity));
        // Level sizes in entries, bottom up; each level above has a bit per word below.
        int64_t entries = capacity;
        size_t words = 0;
        for (;;) {
            ORVO_ASSERT(levels < kMaxLevels);
            levelEntries[levels] = entries;
            levelStart[levels] = words;
            const int64_t levelWords = (entries + 63) / 64;
            words += static_cast<size_t>(levelWords);
            ++levels;
            if (levelWords == 1) break;
            entries = levelWords;
        }
        bits = makeZeroedArray<uint64_t>(words);
        // The bits past each level's last entry read as in use, so no search stops there.
        for (int32_t l = 0; l < levels; ++l) {
            const int64_t tail = levelEntries[l] % 64;
            if (tail != 0) word(l, levelEntries[l] / 64) = ~uint64_t{0} << tail;
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A free slot, marked in use and not ready and appended to the used list; null when full.
    Slot* get() {
        int64_t i = findFree(nextIndex);
        if (i < 0) i = findFree(0);  // none at or after the cursor: wrap to the start
        if (i < 0) return nullptr;
        Slot* s = &slots[i];
        ORVO_ASSERT(!s->inUse);
        markUsed(i);
        s->element = &elements[i];
        s->inUse = true;
        s->ready = false;
        s->prev = lastUsed;
        s->next = nullptr;
        if (lastUsed)
            lastUsed->next = s;
        else
            firstUsed = s;
        lastUsed = s;
        nextIndex = static_cast<int32_t>((i + 1) % count);
        return s;
    }

    // Returns an element's slot to the free state. An element of another pool, or one not
    // in use, is a broken invariant.
    void put(T* el) {
        const int32_t i = indexOf(el);
        Slot* s = &slots[i];
        ORVO_ASSERT(s->inUse);
        markFree(i);
        s->inUse = false;
        s->ready = false;
        if (s == firstUsed) {
            firstUsed = s->next;
            if (firstUsed) firstUsed->prev = nullptr;
        } else {
            s->prev->next = s->next;
            if (s->next) s->next->prev = s->prev;
        }
        if (s == lastUsed) lastUsed = s->prev;
        s->prev = nullptr;
        s->next = nullptr;
    }

    Slot* slotOf(T* el) { return &slots[indexOf(el)]; }
    Slot* getFirstUsed() const { return firstUsed; }
    Slot* getLastUsed() const { return lastUsed; }
    int32_t getCount() const { return count; }
    int32_t getNextIndex() const { return nextIndex; }
    T* elementAt(int32_t idx) {
        ORVO_ASSERT(idx >= 0 && idx < count);
        return &elements[idx];
    }

private:
    static constexpr int32_t kMaxLevels = 6;  // 64^6 entries cover every int32_t capacity

    uint64_t& word(int32_t level, int64_t w) const { return bits[levelStart[level] + static_cast<size_t>(w)]; }

    // The first free slot at or after index from, or -1 when every one from there is in use.
    int64_t findFree(int64_t from) const {
        // Climb while the rest of the word holds no free entry; the next entry of the level
        // above stands for the next word.
        int32_t level = 0;
        int64_t p = from;
        for (;;) {
            if (p >= levelEntries[level]) return -1;
            const uint64_t free = ~word(level, p / 64) & (~uint64_t{0} << (p % 64));
            if (free != 0) {
                p = p / 64 * 64 + __builtin_ctzll(free);
                break;
            }
            if (level + 1 == levels) return -1;
            p = p / 64 + 1;
            ++level;
        }
        // Descend: a clear bit says the word below has a free entry; take its first.
        while (level > 0) {
            --level;
            const uint64_t free = ~word(level, p);
            ORVO_ASSERT(free != 0);
            p = p * 64 + __builtin_ctzll(free);
        }
        return p;
    }

    // Sets slot i's bit, and each summary bit whose word below has just become full.
    void markUsed(int64_t i) {
        for (int32_t l = 0; l < levels; ++l, i /= 64) {
            uint64_t& w = word(l, i / 64);
            const uint64_t bit = uint64_t{1} << (i % 64);
            ORVO_ASSERT((w & bit) == 0);
            w |= bit;
            if (w != ~uint64_t{0}) break;
        }
    }

    // Clears slot i's bit, and each summary bit whose word below was full until now.
    void markFree(int64_t i) {
        for (int32_t l = 0; l < levels; ++l, i /= 64) {
            uint64_t& w = word(l, i / 64);
            const uint64_t bit = uint64_t{1} << (i % 64);
            ORVO_ASSERT((w & bit) != 0);
            const bool wasFull = w == ~uint64_t{0};
            w &= ~bit;
            if (!wasFull) break;
        }
    }

    int32_t indexOf(const T* el) const {
        // Compare addresses as integers: pointer arithmetic across objects is undefined.
        const auto base = reinterpret_cast<uintptr_t>(elements.get());
        const auto addr = reinterpret_cast<uintptr_t>(el);
        const int64_t idx = addr >= base ? static_cast<int64_t>((addr - base) / sizeof(T)) : -1;
        ORVO_ASSERT(idx >= 0 && idx < count);
        ORVO_ASSERT(el == &(elements[idx]));
        return static_cast<int32_t>(idx);
    }

    ZeroedArray<T> elements;
    ZeroedArray<Slot> slots;
    ZeroedArray<uint64_t> bits;  // the levels, bottom up: a set bit is in use, or full
    int64_t levelEntries[kMaxLevels] = {};
    size_t levelStart[kMaxLevels] = {};  // first word of each level in bits
    int32_t levels = 0;
    int32_t count;
    int32_t nextIndex = 0;
    Slot* firstUsed = nullptr;
    Slot* lastUsed = nullptr;
};

}  // namespace orvo
