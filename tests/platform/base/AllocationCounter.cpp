// Global operator new/delete that count per thread, for tests of allocation-free paths.
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int tActiveCounters = 0;
thread_local size_t tAllocations = 0;

void* countedAlloc(size_t size) {
    if (tActiveCounters > 0) ++tAllocations;
    void* p = std::malloc(size == 0 ? 1 : size);
    return p;
}

}  // namespace

namespace orvo::test {

AllocationCounter::AllocationCounter() noexcept : start_(tAllocations) { ++tActiveCounters; }
AllocationCounter::~AllocationCounter() { --tActiveCounters; }
size_t AllocationCounter::count() const noexcept { return tAllocations - start_; }

}  // namespace orvo::test

// Every plain form is replaced, so that memory from one family is never freed by another's.
void* operator new(size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
