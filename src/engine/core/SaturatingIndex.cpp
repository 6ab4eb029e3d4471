// The saturating, NaN-safe conversion of stored values to indices and counts.
#include "engine/core/SaturatingIndex.h"

#include <cmath>
#include <limits>

namespace orvo {

int32_t truncToInt(double x) noexcept {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

int32_t truncToInt(float x) noexcept { return truncToInt(static_cast<double>(x)); }

int32_t clampIndex(int32_t i, int32_t count) noexcept {
    if (count <= 0 || i < 0) return 0;
    return i >= count ? count - 1 : i;
}

}  // namespace orvo
