// A fixed-capacity, lock-free multi-producer multi-consumer queue (per-slot sequence numbers).
//
// Push and pop never block and never allocate, so real-time threads can use them: a full queue
// refuses the push, an empty one the pop. Capacity must be a power of two.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orvo {

template <typename T, size_t Capacity>
class BoundedQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied by value");

public:
    BoundedQueue() {
        for (size_t i = 0; i < Capacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Copies v in; false when the queue is full.
    bool push(const T& v) noexcept {
        size_t pos = enqueuePos.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells[pos & (Capacity - 1)];
            const size_t seq = c.sequence.load(std::memory_order_acquire);
            const intptr_t dif = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos);
            if (dif == 0) {
                if (enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    c.value = v;
                    c.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (dif < 0) {
                return false;
            } else {
                pos = enqueuePos.load(std::memory_order_relaxed);
            }
        }
    }

    // Copies the oldest element out; false when the queue is empty.
    bool pop(T& out) noexcept {
        size_t pos = dequeuePos.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells[pos & (Capacity - 1)];
            const size_t seq = c.sequence.load(std::memory_order_acquire);
            const intptr_t dif = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos + 1);
            if (dif == 0) {
                if (dequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    out = c.value;
                    c.sequence.store(pos + Capacity, std::memory_order_release);
                    return true;
                }
            } else if (dif < 0) {
                return false;
            } else {
                pos = dequeuePos.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell {
        std::atomic<size_t> sequence;
        T value;
    };
    alignas(64) Cell cells[Capacity];
    alignas(64) std::atomic<size_t> enqueuePos{0};
    alignas(64) std::atomic<size_t> dequeuePos{0};
};

}  // namespace orvo
