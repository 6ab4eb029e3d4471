// Tests of the second-and-microsecond time arithmetic.
#include "platform/base/OrvoTimeval.h"

#include <climits>
#include <ctime>

#include <gtest/gtest.h>

namespace {

// What expected holds depends on the test: a plus b for the sums, b minus a for the differences.
struct TimevalCase {
    OrvoTimeval a;
    OrvoTimeval b;
    OrvoTimeval expected;
};

// The case is passed only so that a failure can print both inputs, since the table loops do not
// otherwise say which row failed.
void expectTimeval(const OrvoTimeval& got, const OrvoTimeval& expected, const TimevalCase& c) {
    EXPECT_EQ(got.seconds, expected.seconds) << "a=(" << c.a.seconds << "," << c.a.microseconds << ") b=("
                                             << c.b.seconds << "," << c.b.microseconds << ")";
    EXPECT_EQ(got.microseconds, expected.microseconds) << "a=(" << c.a.seconds << "," << c.a.microseconds
                                                       << ") b=(" << c.b.seconds << "," << c.b.microseconds << ")";
}

// Microseconds are summed first and whole seconds carried out, possibly more than one: 1999999 +
// 1999999 = 3999998, which is 3 s and 999998. The last row carries into the largest 32-bit second
// count without passing it.
TEST(OrvoTimevalTest, AddCarriesMicrosecondsIntoSeconds) {
    const std::vector<TimevalCase> cases = {
        {{1, 600000}, {2, 700000}, {4, 300000}},
        {{1, 200000}, {2, 300000}, {3, 500000}},
        {{0, 500000}, {0, 500000}, {1, 0}},
        {{0, 999999}, {0, 0}, {0, 999999}},
        {{0, 1999999}, {0, 1999999}, {3, 999998}},               // not normalised on the way in
        {{-5, 250000}, {2, 0}, {-3, 250000}},
        {{0, 2000000000}, {0, 2000000000}, {4000, 0}},           // the sum overflows 32 bits
        {{INT32_MAX - 1, 999999}, {0, 1}, {INT32_MAX, 0}},
    };
    for (const TimevalCase& c : cases) expectTimeval(OrvoTimevalAdd(c.a, c.b), c.expected, c);
}

// A negative result keeps its microseconds in 0 to 999999 and puts the sign in the seconds, so
// -1.5 s is {-2, 500000}. In the last row the microseconds differ by -4294967295; borrowing 4295
// seconds leaves 32705.
TEST(OrvoTimevalTest, DiffIsBMinusAWithBorrow) {
    const std::vector<TimevalCase> cases = {
        {{1, 700000}, {3, 200000}, {1, 500000}},
        {{1, 200000}, {3, 700000}, {2, 500000}},
        {{5, 123456}, {5, 123456}, {0, 0}},
        {{0, 1}, {1, 0}, {0, 999999}},
        {{3, 200000}, {1, 700000}, {-2, 500000}},                // b before a: -1.5 s
        {{1, 700000}, {1, 200000}, {-1, 500000}},
        {{0, 2500000}, {5, 0}, {2, 500000}},                     // a not normalised: borrow two seconds more
        {{0, INT32_MAX}, {0, INT32_MIN}, {-4295, 32705}},        // the shortfall overflows 32 bits
    };
    for (const TimevalCase& c : cases) expectTimeval(OrvoTimevalDiff(c.a, c.b), c.expected, c);
}

TEST(OrvoTimevalTest, AddAndDiffAreInverse) {
    // With the microseconds at their maximum, every step below forces a carry in the sum and a
    // borrow in the difference. Adding {12, 345678} gives {1700000013, 345677}, and taking the
    // start away again restores the step.
    const OrvoTimeval start{1700000000, 999999};
    for (const OrvoTimeval step : {OrvoTimeval{0, 1}, OrvoTimeval{0, 999999}, OrvoTimeval{12, 345678}}) {
        const OrvoTimeval end = OrvoTimevalAdd(start, step);
        // The earlier time goes first because the difference is the second argument minus the
        // first.
        const OrvoTimeval back = OrvoTimevalDiff(start, end);
        EXPECT_EQ(back.seconds, step.seconds);
        EXPECT_EQ(back.microseconds, step.microseconds);
    }
}

TEST(OrvoTimevalTest, NowIsTheWallClock) {
    // Reading time() on both sides brackets the call, so the test holds even if the second changes
    // in between.
    const time_t before = ::time(nullptr);
    const OrvoTimeval now = OrvoTimevalNow();
    const time_t after = ::time(nullptr);
    // time() reads the kernel's coarse clock, which may lag the precise one by a tick: a second
    // either side.
    EXPECT_GE(now.seconds, before - 1);
    EXPECT_LE(now.seconds, after + 1);
    // The current time comes back normalised, with the microseconds below one full second.
    EXPECT_GE(now.microseconds, 0);
    EXPECT_LT(now.microseconds, 1000000);
}

}  // namespace
