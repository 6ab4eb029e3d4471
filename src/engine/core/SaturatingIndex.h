// The one saturating, NaN-safe conversion of stored values to indices and counts.
//
// Every conversion of a stored value (a parameter, a value read from a file) to an index or a
// count goes through here and is limited to its table: whatever the value, infinite or NaN
// included, the result lies inside the table and no conversion is undefined.
#pragma once

#include <cstdint>

namespace orvo {

// int(x) as C truncates toward zero, but saturating at the int32 range; NaN gives 0.
int32_t truncToInt(float x) noexcept;
int32_t truncToInt(double x) noexcept;

// i limited to 0 .. count - 1 (0 when count is 0 or less).
int32_t clampIndex(int32_t i, int32_t count) noexcept;
// The index a stored value stands for, limited to 0 .. count - 1 (NaN gives 0).
inline int32_t toIndex(float x, int32_t count) noexcept { return clampIndex(truncToInt(x), count); }

}  // namespace orvo
