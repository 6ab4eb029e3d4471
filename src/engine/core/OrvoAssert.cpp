// The failure path of ORVO_ASSERT.
#include "engine/core/OrvoAssert.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace orvo {

[[noreturn]] void assertFailed(const char* file, int line, const char* function, const char* condition) noexcept {
    // snprintf + write: no locks, no allocation, so it works from the render thread too.
    char text[1024];
    int n = std::snprintf(text, sizeof text, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, condition);
    if (n > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, text, static_cast<size_t>(n < (int)sizeof text ? n : (int)sizeof text - 1));
        (void)ignored;
    }
    std::abort();
}

}  // namespace orvo
