// Arrays of plain records zeroed by the system, for memory sized up front and used later.
//
// calloc hands over fresh pages from the system without writing them, where new T[n]() or a fill
// writes every page at once: a large buffer, pool or line then costs no memory and no start-up
// time until it is used. The records must be implicit-lifetime types, so that zeroed memory holds
// them without a constructor: zero bytes are their value until first written.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "engine/core/OrvoAssert.h"

namespace orvo {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

// n zeroed records; running out of memory is a broken invariant, as for new.
template <typename T>
ZeroedArray<T> makeZeroedArray(size_t n) {
    static_assert(std::is_trivially_destructible_v<T> &&
                      (std::is_trivially_default_constructible_v<T> || std::is_aggregate_v<T>),
                  "zeroed records must be implicit-lifetime types");
    static_assert(alignof(T) <= alignof(std::max_align_t), "calloc aligns to max_align_t (16 bytes here)");
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    ORVO_ASSERT(p != nullptr);
    return ZeroedArray<T>(static_cast<T*>(p));
}

}  // namespace orvo
