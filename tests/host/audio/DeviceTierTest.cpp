// Tests of the device tiers: the tier each probe result gets, the table's own rules, and the rows
// the offline renderer's --tier names.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/audio/DeviceTier.h"

namespace orvo {
namespace {

// Each probe result, a model name, an optional clock in MHz and a tablet flag, goes through
// chooseTier, and the row it returns is flattened into plain values and compared with an expected
// constant. The same constants check tierWithVoices, so both ways into kDeviceTiers are held to
// one set of numbers. The table is also walked on its own, to check its order and the links
// between its columns. Rows are compared by address as well, so a lookup has to point into the
// shared table and not at a copy.
struct TierValues {
    int32_t voices;
    int32_t raster;
    int32_t inRelease;
    bool loadControl;
    int32_t loopCycles;
};

// The braces fill TierValues by position. Several neighbouring fields share the type int32_t, so a
// swapped pair would still compile.
TierValues valuesOf(const DeviceTier& t) {
    return {t.maxVoicesActive, t.eventRaster, t.maxVoicesInRelease, t.loadControl, t.midiLoopWorkCycles};
}

void expectValues(const DeviceTier& t, const TierValues& want) {
    const TierValues got = valuesOf(t);
    EXPECT_EQ(got.voices, want.voices);
    EXPECT_EQ(got.raster, want.raster);
    EXPECT_EQ(got.inRelease, want.inRelease);
    EXPECT_EQ(got.loadControl, want.loadControl);
    EXPECT_EQ(got.loopCycles, want.loopCycles);
}

// The voice count alone does not identify a row: kFastTablet and kMiddle both have 8 voices and
// differ in raster and loop cycles.
constexpr TierValues kFastTablet{8, 256, 4, false, 1};
constexpr TierValues kFast{10, 256, 4, false, 1};
constexpr TierValues kMiddle{8, 128, 4, false, 5};
constexpr TierValues kLoadControlled{6, 256, 4, true, 5};
constexpr TierValues kSlow{4, 256, 2, false, 5};

// The inputs and the expected report are kept apart because they can differ: the iPad cases pass
// false for the tablet flag and expect true back.
struct ChoiceCase {
    const char* name;
    std::string model;
    // An empty optional is an unknown clock and is not the same as 0: the first expects a fast
    // tier, the second the slow one.
    std::optional<uint32_t> mhz;
    bool tablet;
    TierValues want;
    uint32_t cpuSpeed;
    bool wantTablet;
};

class ChooseTierTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseTierTest, GivesTheTierOfTheProbe) {
    const ChoiceCase& c = GetParam();
    const TierChoice choice = chooseTier(c.model, c.mhz, c.tablet);
    // A fatal check, since the next line dereferences the pointer.
    ASSERT_NE(choice.tier, nullptr);
    expectValues(*choice.tier, c.want);
    EXPECT_EQ(choice.cpuSpeed, c.cpuSpeed);
    EXPECT_EQ(choice.tablet, c.wantTablet);
}

// The clocks sit on both sides of each limit: 529 and 530, 599 and 600, 999 and 1000. At 700 MHz
// with the tablet flag the expected row is still kMiddle, yet the flag is reported as true. The
// closing lambda names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Probes, ChooseTierTest,
    ::testing::Values(
        ChoiceCase{"Mhz529", "x86_64", 529u, false, kSlow, 529, false},
        ChoiceCase{"Mhz530", "x86_64", 530u, false, kLoadControlled, 530, false},
        ChoiceCase{"Mhz599", "x86_64", 599u, false, kLoadControlled, 599, false},
        ChoiceCase{"Mhz600", "x86_64", 600u, false, kMiddle, 600, false},
        ChoiceCase{"Mhz999", "aarch64", 999u, false, kMiddle, 999, false},
        ChoiceCase{"Mhz1000", "aarch64", 1000u, false, kFast, 1000, false},
        ChoiceCase{"ZeroMhzIsSlow", "x86_64", 0u, false, kSlow, 0, false},
        // Above what a signed 32-bit count of Hz holds (2.1 GHz) and above 4.3 GHz.
        ChoiceCase{"Mhz2200", "x86_64", 2200u, false, kFast, 2200, false},
        ChoiceCase{"Mhz5200", "x86_64", 5200u, false, kFast, 5200, false},
        ChoiceCase{"UnknownClockIsFast", "x86_64", std::nullopt, false, kFast, kFastCpuMhz, false},
        ChoiceCase{"UnknownClockTablet", "aarch64", std::nullopt, true, kFastTablet, kFastCpuMhz, true},
        ChoiceCase{"EmptyModelUsesTheClock", "", 550u, false, kLoadControlled, 550, false},
        // The tablet family is fast and a tablet whatever its clock or flag.
        ChoiceCase{"TabletModelSlowClock", "iPad1,1", 300u, false, kFastTablet, kFastCpuMhz, true},
        ChoiceCase{"TabletModelUnknownClock", "iPad2,1", std::nullopt, false, kFastTablet, kFastCpuMhz, true},
        ChoiceCase{"FastPhoneFamily", "iPhone3,1", 412u, false, kFast, kFastCpuMhz, false},
        // Older phones are judged by their clock.
        ChoiceCase{"OldPhone412Mhz", "iPhone1,2", 412u, false, kSlow, 412, false},
        ChoiceCase{"OldPhone600Mhz", "iPhone2,1", 600u, false, kMiddle, 600, false},
        ChoiceCase{"OldPodTouch533Mhz", "iPod2,1", 533u, false, kLoadControlled, 533, false},
        // The prefixes are whole and case-sensitive.
        ChoiceCase{"PrefixIsCaseSensitive", "ipad1,1", 300u, false, kSlow, 300, false},
        ChoiceCase{"ShortPrefixIsNotTheFamily", "iPhone", 300u, false, kSlow, 300, false},
        // A tablet flag matters only where the clock reaches the fast tiers.
        ChoiceCase{"TabletFlagFastClock", "aarch64", 1800u, true, kFastTablet, 1800, true},
        ChoiceCase{"TabletFlagMiddleClock", "aarch64", 700u, true, kMiddle, 700, true},
        ChoiceCase{"TabletFlagSlowClock", "aarch64", 400u, true, kSlow, 400, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Comparing the two booleans checks both directions: a six-voice row without load control fails,
// and so does load control on any other row.
TEST(DeviceTierTable, LoadControlIsOnExactlyInTheSixVoiceTier) {
    for (const DeviceTier& row : kDeviceTiers) EXPECT_EQ(row.loadControl, row.maxVoicesActive == 6);
}

TEST(DeviceTierTable, VoicesInReleaseFollowTheClock) {
    // Four voices in release from 530 MHz on, two below.
    for (const DeviceTier& row : kDeviceTiers)
        EXPECT_EQ(row.maxVoicesInRelease, row.minCpuMhz >= 530 ? 4 : 2) << row.minCpuMhz;
}

TEST(DeviceTierTable, RowsAreFastestFirstAndTheLastTakesEveryClock) {
    // Equal limits pass, so two rows may share a clock and differ in another column such as
    // tabletOnly.
    for (size_t i = 1; i < kDeviceTiers.size(); ++i)
        EXPECT_LE(kDeviceTiers[i].minCpuMhz, kDeviceTiers[i - 1].minCpuMhz) << i;
    // No unsigned clock is below 0, and a row open to non-tablets refuses no device, so a search
    // that reaches the last row ends there.
    EXPECT_EQ(kDeviceTiers.back().minCpuMhz, 0u);
    EXPECT_FALSE(kDeviceTiers.back().tabletOnly);
}

TEST(DeviceTierTable, EveryChoiceIsARowOfTheTable) {
    // The clocks are the values around each limit and both ends of uint32_t.
    for (const uint32_t mhz : {0u, 1u, 529u, 530u, 599u, 600u, 999u, 1000u, 4'294'967'295u}) {
        for (const bool tablet : {false, true}) {
            const DeviceTier* t = chooseTier("x86_64", mhz, tablet).tier;
            EXPECT_GE(t, kDeviceTiers.data());
            // The end is exclusive: a search that ran off the table would give data() + size() and
            // fail here.
            EXPECT_LT(t, kDeviceTiers.data() + kDeviceTiers.size());
        }
    }
}

// The offline renderer's --tier 4, 6, 8 and 10: these values keep its renders as they were.
struct RendererRowCase {
    int32_t voices;
    TierValues want;
    uint32_t minCpuMhz;
};

class RendererTierTest : public ::testing::TestWithParam<RendererRowCase> {};

// Eight voices is the case to watch, because the tablet row has 8 as well: the lookup has to pass
// it over and give the 600 MHz row.
TEST_P(RendererTierTest, NamesANonTabletRowOfTheTable) {
    const RendererRowCase& c = GetParam();
    const DeviceTier* t = tierWithVoices(c.voices);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->tabletOnly);
    EXPECT_EQ(t->minCpuMhz, c.minCpuMhz);
    expectValues(*t, c.want);
    // The row is the one a non-tablet device of that clock gets.
    EXPECT_EQ(chooseTier("x86_64", c.minCpuMhz, false).tier, t);
}

INSTANTIATE_TEST_SUITE_P(Rows, RendererTierTest,
                         ::testing::Values(RendererRowCase{4, kSlow, 0}, RendererRowCase{6, kLoadControlled, 530},
                                           RendererRowCase{8, kMiddle, 600}, RendererRowCase{10, kFast, 1000}));

// There is no rounding to a neighbour: 7 gives null, not the row of 6 or of 8.
TEST(RendererTier, OtherVoiceCountsNameNoRow) {
    for (const int32_t voices : {-1, 0, 3, 5, 7, 9, 11, 128}) EXPECT_EQ(tierWithVoices(voices), nullptr) << voices;
}

}  // namespace
}  // namespace orvo
