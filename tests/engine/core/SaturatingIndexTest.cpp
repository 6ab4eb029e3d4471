// The saturating, NaN-safe conversion of stored values to indices and counts.
#include "engine/core/SaturatingIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvo;

TEST(SaturatingIndex, TruncationSaturatesAndMapsNaNToZero) {
    EXPECT_EQ(truncToInt(2.9f), 2);
    EXPECT_EQ(truncToInt(-2.9f), -2);
    EXPECT_EQ(truncToInt(std::nanf("")), 0);
    EXPECT_EQ(truncToInt(1e20f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(truncToInt(-1e20f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(truncToInt(std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::max());
}

TEST(SaturatingIndex, IndexIsLimitedToItsTable) {
    struct Case {
        float value;
        int32_t count;
        int32_t index;
    };
    const Case cases[] = {
        {0.0f, 20, 0}, {19.99f, 20, 19}, {20.0f, 20, 19}, {-1.0f, 20, 0}, {1e30f, 20, 19}, {std::nanf(""), 20, 0},
        {5.0f, 0, 0},  // an empty table still gives an index, never a negative one
    };
    for (const Case& c : cases) EXPECT_EQ(toIndex(c.value, c.count), c.index) << c.value;
}
