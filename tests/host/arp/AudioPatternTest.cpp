// The rhythm ring: element times over passes, the per-pass offset flag, the jump over whole
// passes, and the shapes of the arpeggiator's and the click's rhythms.
#include "host/arp/AudioPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/ArpTestSupport.h"
#include "host/arp/AudioClick.h"

using namespace orvo;

namespace {

TEST(AudioPattern, WalkAddsPositionsAndTheTotalOnEachWrap) {
    AudioPattern p(3, 0.5f);
    p.element(1).position = 1.0f;  // elements at 0, 1, 1.5 of a pattern 2 steps long
    p.element(2).position = 1.5f;
    p.setTotal(2.0f);
    std::vector<double> times;
    AudioPattern::Element* e = p.nextElement(nullptr);
    for (int i = 0; i < 7; ++i, e = p.nextElement(e)) times.push_back(e->time);
    EXPECT_EQ(times, (std::vector<double>{0.0, 1.0, 1.5, 2.0, 3.0, 3.5, 4.0}));
    EXPECT_EQ(e, &p.element(1));
}

TEST(AudioPattern, SingleElementRingAdvancesByItsTotal) {
    AudioPattern p(1, 1.0f);
    AudioPattern::Element* e = p.nextElement(nullptr);
    EXPECT_EQ(e->next, e);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(p.nextElement(e)->time, static_cast<double>(i));
}

TEST(AudioPattern, EveryStepDrawsTheOffsetAnew) {
    AudioPattern p(2, 0.5f);
    AudioPattern::Element* e = p.nextElement(nullptr);
    e->offsetDrawn = true;
    e->offset = 0.04f;
    AudioPattern::Element* n = p.nextElement(e);
    n->offsetDrawn = true;
    EXPECT_FALSE(p.nextElement(n)->offsetDrawn);  // the first element's next pass
    EXPECT_EQ(e->time, 1.0);                      // the offset is not part of the time
}

TEST(AudioPattern, TimesStayExactFarBeyondFloatRange) {
    AudioPattern p(2, 0.5f);
    AudioPattern::Element* e = p.nextElement(nullptr);
    e->time = 3.0e7;  // beyond 2^23 steps a float count would no longer move by half a step
    e = p.nextElement(e);
    EXPECT_EQ(e->time, 3.0e7 + 0.5);
}

// After the jump, a walk of at most a pass and a few elements reaches the first element at or
// after t, however far behind the element was; the element it passes over all lie before t.
TEST(AudioPattern, SkippingWholePassesLandsWhereTheWalkLands) {
    struct Case {
        double t;
        double first;  // time of the first element at or after t: elements at 0, 1, 1.5 of 2 steps
    };
    const Case cases[] = {{0.0, 0.0}, {0.25, 1.0}, {1.0, 1.0}, {7.3, 7.5}, {1234.5, 1235.0}, {9.0e6 + 0.75, 9.0e6 + 1.0}};
    for (const Case& c : cases) {
        for (double lead : {0.0, 0.5}) {
            AudioPattern p(3, 0.5f);
            p.element(1).position = 1.0f;
            p.element(2).position = 1.5f;
            p.setTotal(2.0f);
            AudioPattern::Element* e = p.nextElement(nullptr);
            p.skipWholePasses(e, c.t, lead);
            EXPECT_LE(e->time, std::max(0.0, c.t - lead)) << "never past its start: " << c.t;
            int steps = 0;
            while (e->time < c.t) {
                e = p.nextElement(e);
                ++steps;
            }
            EXPECT_LE(steps, 5) << c.t;
            EXPECT_EQ(e->time, c.first) << c.t << " lead " << lead;
        }
    }
}

// Each rhythm's elements follow one another without gap or overlap and fill its total: a rhythm
// that does not would drift against the beat on every pass.
TEST(ArpRhythms, ElementsTileTheirTotal) {
    arptest::ArpRig rig;
    for (int32_t i = 0; i < kArpPatternCount; ++i) {
        const AudioPattern& p = rig.arp->getPattern(i);
        float end = 0.0f;
        for (int32_t n = 0; n < p.getCount(); ++n) {
            const AudioPattern::Element& e = p.element(n);
            EXPECT_EQ(e.position, end) << "pattern " << i << " element " << n;
            EXPECT_TRUE(e.velocity == 0.5f || e.velocity == 1.0f || e.velocity == 1.5f) << i;
            end = e.position + e.length;
        }
        EXPECT_EQ(end, p.getTotal()) << "pattern " << i;
        EXPECT_EQ(p.element(p.getCount() - 1).next, &p.element(0));
    }
}

TEST(ClickRhythms, AccentOnTheFirstBeatOfEachBar) {
    arptest::ArpRig rig;  // an engine and an instrument with a clock
    AudioClick click(rig.engine.get(), rig.synth.get());
    for (int32_t i = 0; i < kClickPatternCount; ++i) {
        const AudioPattern& p = click.getPattern(i);
        const int32_t beats = i == 0 ? 1 : i + 1;
        ASSERT_EQ(p.getCount(), beats);
        EXPECT_EQ(p.getTotal(), static_cast<float>(beats));
        for (int32_t n = 0; n < beats; ++n) {
            EXPECT_EQ(p.element(n).position, static_cast<float>(n));
            EXPECT_EQ(p.element(n).length, 1.0f);
            EXPECT_EQ(p.element(n).key, n == 0 && i > 0 ? 1 : 0) << "pattern " << i << " beat " << n;
        }
    }
}

}  // namespace

namespace {

using AudioPatternDeathTest = ::testing::Test;

TEST(AudioPatternDeathTest, ARhythmNeedsElementsOfSomeLength) {
    EXPECT_DEATH(AudioPattern(0, 0.5f), "n > 0 && step > 0.0f");
    EXPECT_DEATH(AudioPattern(2, 0.0f), "n > 0 && step > 0.0f");
    AudioPattern p(2, 0.5f);
    EXPECT_DEATH(p.setTotal(0.0f), "t > 0.0f");
}

}  // namespace
