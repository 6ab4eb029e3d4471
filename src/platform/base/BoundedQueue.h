// A fixed-capacity, lock-free multi-producer multi-consumer queue (a ring with per-slot turns).
//
// Push and pop never block and never allocate, so real-time threads can use them: a full queue
// refuses the push, an empty one the pop. Each slot's turn counts how often it was filled and
// emptied: on lap L (= position / Capacity) it is free for a producer at turn 2L and holds an
// element at turn 2L + 1. All-zero is the empty ring, so a queue with static storage works
// before any constructor has run. Capacity must be a power of two.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orvo {

template <typename T, uint64_t Capacity>
class BoundedQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied by value");

public:
    constexpr BoundedQueue() = default;
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Copies v in; false when the queue is full.
    bool push(const T& v) noexcept {
        return pushWith([&v](T& slot) { slot = v; });
    }

    // Claims a slot and lets fill write the element in place; false when the queue is full.
    template <typename Fill>
    bool pushWith(Fill&& fill) noexcept {
        uint64_t pos = head.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[pos % Capacity];
            const uint64_t freeTurn = 2 * (pos / Capacity);
            const uint64_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == freeTurn) {
                if (head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    fill(slot.value);
                    slot.turn.store(freeTurn + 1, std::memory_order_release);
                    return true;
                }
            } else if (turn < freeTurn) {  // the slot still holds the element of the lap before: full
                const uint64_t now = head.load(std::memory_order_relaxed);
                if (now == pos) return false;
                pos = now;
            } else {  // another producer took this position
                pos = head.load(std::memory_order_relaxed);
            }
        }
    }

    // Copies the oldest element out; false when the queue is empty (or its oldest element is
    // still being filled by its producer).
    bool pop(T& out) noexcept {
        return popWith([&out](const T& slot) { out = slot; });
    }

    template <typename Take>
    bool popWith(Take&& take) noexcept {
        uint64_t pos = tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots[pos % Capacity];
            const uint64_t fullTurn = 2 * (pos / Capacity) + 1;
            const uint64_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == fullTurn) {
                if (tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    take(slot.value);
                    slot.turn.store(fullTurn + 1, std::memory_order_release);
                    return true;
                }
            } else if (turn < fullTurn) {  // empty, or its producer is still filling it
                const uint64_t now = tail.load(std::memory_order_relaxed);
                if (now == pos) return false;
                pos = now;
            } else {  // another consumer took this position
                pos = tail.load(std::memory_order_relaxed);
            }
        }
    }

    // Positions of the next push and the next pop: everything pushed before a reading of
    // pushPosition() has been popped once popPosition() has reached it.
    uint64_t pushPosition() const noexcept { return head.load(std::memory_order_acquire); }
    uint64_t popPosition() const noexcept { return tail.load(std::memory_order_acquire); }

private:
    struct Slot {
        std::atomic<uint64_t> turn{0};
        T value{};
    };
    alignas(64) std::atomic<uint64_t> head{0};
    alignas(64) std::atomic<uint64_t> tail{0};
    alignas(64) Slot slots[Capacity];
};

}  // namespace orvo
