// Counts the heap allocations the current thread makes while a counter is alive.
//
// The test executable replaces the global operator new and delete (AllocationCounter.cpp); they
// count only on threads where a counter is active, so other threads are not disturbed.
#pragma once

#include <cstddef>

namespace orvo::test {

class AllocationCounter {
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations by operator new on this thread since construction.
    size_t count() const noexcept;

private:
    size_t start_;
};

}  // namespace orvo::test
