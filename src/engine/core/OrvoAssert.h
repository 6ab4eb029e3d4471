// The always-on assertion of broken internal invariants: prints file, line and condition, then aborts.
#pragma once

namespace orvo {

[[noreturn]] void assertFailed(const char* file, int line, const char* function, const char* condition) noexcept;

// Active in every build type; never used for outside input, which is checked before.
#define ORVO_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::orvo::assertFailed(__FILE__, __LINE__, __func__, #cond))

}  // namespace orvo
