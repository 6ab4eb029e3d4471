// A fixed-capacity pool of records with a list of those in use, oldest first.
//
// Storage and slots are allocated once and zero-filled. A search for a free slot starts where
// the previous one ended, so a record just returned stays out of circulation until the search
// has passed over the whole pool. Not locked: callers hold the engine lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/OrvoAssert.h"

namespace orvo {

template <typename T>
class Pool {
public:
    struct Slot {
        T* element = nullptr;
        Slot* prev = nullptr;
        Slot* next = nullptr;
        bool inUse = false;
        bool ready = false;  // the taker has finished filling the element
    };

    explicit Pool(int32_t capacity)
        : elements(new T[static_cast<size_t>(capacity)]()),
          slots(new Slot[static_cast<size_t>(capacity)]()),
          count(capacity) {
        ORVO_ASSERT(capacity > 0);
        for (int32_t i = 0; i < count; ++i) slots[i].element = &elements[i];
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A free slot, marked in use and not ready and appended to the used list; null when full.
    Slot* get() {
        const int32_t start = nextIndex;
        int32_t i = start;
        do {
            Slot* s = &slots[i];
            if (!s->inUse) {
                s->inUse = true;
                s->ready = false;
                s->prev = lastUsed;
                s->next = nullptr;
                if (lastUsed)
                    lastUsed->next = s;
                else
                    firstUsed = s;
                lastUsed = s;
                nextIndex = (i + 1) % count;
                return s;
            }
            i = (i + 1) % count;
            nextIndex = i;
        } while (i != start);
        return nullptr;
    }

    // Returns an element's slot to the free state. An element of another pool, or one not
    // in use, is a broken invariant.
    void put(T* el) {
        Slot* s = &slots[indexOf(el)];
        ORVO_ASSERT(s->inUse);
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
    int32_t indexOf(const T* el) const {
        // Compare addresses as integers: pointer arithmetic across objects is undefined.
        const auto base = reinterpret_cast<uintptr_t>(elements.get());
        const auto addr = reinterpret_cast<uintptr_t>(el);
        const int64_t idx = addr >= base ? static_cast<int64_t>((addr - base) / sizeof(T)) : -1;
        ORVO_ASSERT(idx >= 0 && idx < count);
        ORVO_ASSERT(el == &(elements[idx]));
        return static_cast<int32_t>(idx);
    }

    std::unique_ptr<T[]> elements;
    std::unique_ptr<Slot[]> slots;
    int32_t count;
    int32_t nextIndex = 0;
    Slot* firstUsed = nullptr;
    Slot* lastUsed = nullptr;
};

}  // namespace orvo
