// Parameters: stepping, display functions, coded references and the check of a group's table.
#include "engine/core/AudioParam.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace orvo;

namespace {

// Drives parameters through definition, writes and steps, then checks their display texts, coded
// references, table validation and lookup by key. Tests call define before setValue, because it
// sets the starting value, the default and the step count that later calls rely on. Most tests
// walk a table of cases, and show() turns a display function's buffer output into a string to
// compare.
std::string show(AudioParamDisplayFunction f, float v) {
    char buf[kDisplayBufferSize];
    f(v, buf);
    return buf;
}

}  // namespace

TEST(AudioParam, FreshParameterIsEmpty) {
    AudioParam p;
    EXPECT_EQ(p.getValue(), 0.0f);
    EXPECT_EQ(p.getDefaultValue(), 0.0f);
    EXPECT_FALSE(p.isChanged());
    EXPECT_STREQ(p.getKey(), "");
    EXPECT_STREQ(p.getLabel(), "");
    EXPECT_EQ(p.getData(), nullptr);
    EXPECT_EQ(p.getDataLen(), 0);
}

TEST(AudioParam, WriteKeepsPreviousValueAndRaisesChanged) {
    AudioParam p;
    p.define(0.25f, "Osc1Volume", "Volume");
    EXPECT_EQ(p.getSecondValue(), 0.25f);
    // Cleared first, so the flag checked below can come only from setValue.
    p.clearChanged();
    p.setValue(0.75f);
    EXPECT_EQ(p.getValue(), 0.75f);
    EXPECT_EQ(p.getPrevValue(), 0.25f);
    EXPECT_EQ(p.getSecondValue(), 0.25f);
    EXPECT_TRUE(p.isChanged());
    // A reset counts as a write: 0.75 moves to the previous value as 0.25 comes back.
    p.resetToDefault();
    EXPECT_EQ(p.getValue(), 0.25f);
    EXPECT_EQ(p.getPrevValue(), 0.75f);
}

// With 5 steps the grid spacing is 1 / (5 - 1) = 0.25. A value of 0.6 counts as step 2, so one
// step up gives 0.75 and one down gives 0.25, not 0.85 or 0.35. A step that cannot move further
// down leaves the value as written: 64/127, about 0.504, is not pulled to 0.
TEST(AudioParam, StepsStayOnTheGrid) {
    struct Case {
        int32_t steps;
        float start;
        bool up;
        float expected;
    };
    const Case cases[] = {
        {2, 0.0f, true, 1.0f},       // a switch steps up to 1
        {2, 1.0f, true, 1.0f},       // and stays there
        {2, 0.0f, false, 0.0f},      // and never below 0
        {2, 0.9f, true, 1.0f},       // a MIDI controller's 0.9 is step 1: stays at 1, never 1.9
        {2, 64.0f / 127.0f, true, 1.0f},
        {2, 64.0f / 127.0f, false, 64.0f / 127.0f},  // already step 0: unchanged
        {5, 0.6f, true, 0.75f},      // step 2 (0.6 is off the grid) moves to step 3
        {5, 0.6f, false, 0.25f},
        {5, 0.9f, true, 1.0f},
        {8, 6.0f / 7.0f, true, 1.0f},
    };
    for (const Case& c : cases) {
        AudioParam p;
        p.define(0.0f, "Switch", "Switch", c.steps);
        p.setValue(c.start);
        if (c.up)
            p.stepUp();
        else
            p.stepDown();
        EXPECT_FLOAT_EQ(p.getValue(), c.expected) << c.steps << " steps from " << c.start << (c.up ? " up" : " down");
        // EXPECT_FLOAT_EQ accepts a difference of a few units in the last place, so these bounds
        // catch a result a hair above 1 or below 0.
        EXPECT_GE(p.getValue(), 0.0f);
        EXPECT_LE(p.getValue(), 1.0f);
    }
}

TEST(AudioParam, StepOfValue) {
    AudioParam p;
    p.define(0.0f, "Switch", "Switch", 2);
    // Values outside 0 to 1 still give a step from 0 to steps - 1: here 7.0 gives 1 and -3.0 gives
    // 0.
    const std::pair<float, int32_t> cases[] = {{0.49999f, 0}, {0.999f, 1}, {0.0f, 0}, {1.0f, 1}, {7.0f, 1}, {-3.0f, 0}};
    for (auto [v, step] : cases) {
        p.setValue(v);
        EXPECT_EQ(p.getStepFromValue(), step) << v;
    }
    // Converting NaN to an integer is undefined in C++, so it needs a fixed answer, step 0.
    p.setValue(std::nanf(""));
    EXPECT_EQ(p.getStepFromValue(), 0);
}

// Without a step count a parameter is continuous and has no grid. A single step has none either,
// since steps - 1 would be 0.
TEST(AudioParamDeathTest, SteppingAContinuousParameterIsABrokenInvariant) {
    AudioParam p;
    p.define(0.5f, "Cutoff", "Cutoff");
    EXPECT_DEATH(p.stepUp(), "discrete && steps > 1");
    AudioParam one;
    one.define(0.0f, "One", "One", 1);
    // The function name in the pattern ties the failed check to getStepFromValue itself.
    EXPECT_DEATH(one.getStepFromValue(), "getStepFromValue.*discrete && steps > 1");
}

TEST(AudioParamDeathTest, InstrumentSlotOutsideTheEngine) {
    EXPECT_DEATH(checkInstrumentIndex(3), "idx >= 0 && idx < kMaxInstruments");
    EXPECT_DEATH(checkInstrumentIndex(-1), "idx >= 0 && idx < kMaxInstruments");
}

// The numeric texts come from linear maps of 0 to 1: pitch spans -24 to 24, so 0.5 gives 0, and
// detune spans -50 to 50, so 0.51 gives 1. Filter modes split the range in thirds, with NaN and
// negatives falling to the first. On needs a value strictly above 0.5.
TEST(DisplayFunctions, TextsAtTheirEdges) {
    struct Case {
        AudioParamDisplayFunction f;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {AudioParamDefaultDisplayFunction, 0.5f, "0.50"},
        {AudioParamDefaultDisplayFunction, 1.0f / 3.0f, "0.33"},
        {PitchDisplayFunction, 1.0f, "24 ht"},
        {PitchDisplayFunction, 0.5f, "0 ht"},
        {PitchDisplayFunction, 0.0f, "-24 ht"},
        {DetuneDisplayFunction, 0.51f, "1 c"},
        {DetuneDisplayFunction, 0.5f, "0 c"},
        {DetuneDisplayFunction, 0.0f, "-50 c"},
        {DetuneDisplayFunction, 1.0f, "50 c"},
        {VcfPlusMinusDisplayFunction, 0.0f, "-1.00"},
        {VcfPlusMinusDisplayFunction, 0.75f, "0.50"},
        {FilterModeDisplayFunction, 1.0f, "splt"},
        {FilterModeDisplayFunction, 0.3333f, "ser"},
        {FilterModeDisplayFunction, 0.34f, "par"},
        {FilterModeDisplayFunction, 5.0f, "splt"},
        {FilterModeDisplayFunction, -5.0f, "ser"},
        {FilterModeDisplayFunction, std::nanf(""), "ser"},
        {PitchBendDisplayFunction, 1.0f, "Pitch Bend Interval 12"},
        {PitchBendDisplayFunction, 0.0f, "Pitch Bend Interval 1"},
        {OnOffDisplayFunction, 0.5f, "off"},
        {OnOffDisplayFunction, 0.51f, "on"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(c.f, c.value), c.text) << c.value;
}

// With two decimals 3.4e38 takes 42 characters, before any unit or label is added.
TEST(DisplayFunctions, HugeValuesStayInTheBuffer) {
    for (auto f : {AudioParamDefaultDisplayFunction, PitchDisplayFunction, DetuneDisplayFunction,
                   VcfPlusMinusDisplayFunction, PitchBendDisplayFunction}) {
        for (float v : {3.4e38f, -3.4e38f, std::nanf(""), INFINITY}) {
            // The spare bytes hold no zeros, so a text that runs past the limit measures too long
            // instead of being cut short by a chance terminator.
            char buf[kDisplayBufferSize + 16];
            std::memset(buf, 'x', sizeof buf);
            f(v, buf);
            EXPECT_LT(std::strlen(buf), static_cast<size_t>(kDisplayBufferSize));
        }
    }
}

// A reference is index / 1000 plus 0.5 for group 1, so index 3 of group 1 gives 0.503. Indices
// must stay below 500: index 500 of group 0 would code to 0.5, the same as index 0 of group 1.
TEST(CodedParamRef, RoundTripsEveryIndexOfBothGroups) {
    EXPECT_FLOAT_EQ(encodeParamRef(15, 0), 0.015f);
    EXPECT_FLOAT_EQ(encodeParamRef(3, 1), 0.503f);
    for (int32_t g = 0; g < 2; ++g)
        for (int32_t i = 0; i < 500; ++i) {
            const CodedParamRef r = decodeParamRef(encodeParamRef(i, g));
            ASSERT_EQ(r.index, i) << "group " << g;
            ASSERT_EQ(r.group, g) << "index " << i;
        }
}

// Every group asserts this of its table, so a row moved, lost or copied under its old key stops
// the build; here the check itself must catch each of those.
TEST(ParamTable, WellFormedOnlyWithEveryRowAtItsIndexUnderItsOwnKey) {
    constexpr AudioParamDisplayFunction d = AudioParamDefaultDisplayFunction;
    // One empty key is allowed, and labels may repeat: rows 0 and 2 share the label "A" but have
    // different keys.
    constexpr AudioParamSpec kGood[] = {{0, "A", "A", 0.0f, 0.0f, 0, d}, {1, "", "", 0.0f, 0.0f, 0, d},
                                        {2, "C", "A", 0.5f, 0.0f, 2, d}};
    constexpr AudioParamSpec kMoved[] = {{0, "A", "A", 0.0f, 0.0f, 0, d}, {2, "B", "B", 0.0f, 0.0f, 0, d},
                                         {1, "C", "C", 0.0f, 0.0f, 0, d}};
    constexpr AudioParamSpec kMissingRow[] = {{0, "A", "A", 0.0f, 0.0f, 0, d}, {0, "B", "B", 0.0f, 0.0f, 0, d}};
    constexpr AudioParamSpec kCopiedKey[] = {{0, "A", "A", 0.0f, 0.0f, 0, d}, {1, "B", "B", 0.0f, 0.0f, 0, d},
                                             {2, "A", "C", 0.0f, 0.0f, 0, d}};
    // Empty keys count as duplicates too, so a table can hold at most one.
    constexpr AudioParamSpec kTwoEmptyKeys[] = {{0, "", "", 0.0f, 0.0f, 0, d}, {1, "", "", 0.0f, 0.0f, 0, d}};
    static_assert(isWellFormedParamTable(kGood));
    EXPECT_TRUE(isWellFormedParamTable(kGood));
    EXPECT_FALSE(isWellFormedParamTable(kMoved));
    EXPECT_FALSE(isWellFormedParamTable(kMissingRow));
    EXPECT_FALSE(isWellFormedParamTable(kCopiedKey));
    EXPECT_FALSE(isWellFormedParamTable(kTwoEmptyKeys));
}

// Table: keys of a group, a key to find with a hint, and the index it must give (-1: none).
TEST(AudioParamGroup, FindParamGivesTheFirstWithTheKeyWhateverTheHint) {
    struct Case {
        std::vector<const char*> keys;
        const char* key;
        int32_t hint;
        int32_t want;
    };
    const std::vector<Case> cases = {
        {{"A", "B", "C"}, "B", 1, 1},    // the hint is right
        {{"A", "B", "C"}, "C", 0, 2},    // the hint is wrong
        {{"A", "B", "C"}, "C", 7, 2},    // the hint is outside the group
        {{"A", "B", "C"}, "C", -1, 2},   // no hint
        {{"A", "B", "C"}, "D", 1, -1},   // no such key
        {{"A", "B", "C"}, "", 0, -1},    // the empty key is never found
        {{"A", "B", "A"}, "A", 2, 0},    // keys shared: the first, not the hinted one
        {{"", "B", ""}, "B", 1, 1},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        AudioParamGroup g;
        g.allocate(static_cast<int32_t>(cases[c].keys.size()), "G");
        for (size_t i = 0; i < cases[c].keys.size(); ++i)
            g.param(static_cast<int32_t>(i)).define(0.0f, cases[c].keys[i], "");
        g.setInitialized();
        // The copy is filled in the same order as the original, definitions first and the
        // initialized mark last, so lookup is tested on both ways of setting up a group.
        AudioParamGroup copy;
        copy.allocate(g.getNumParams(), "G");
        for (int32_t i = 0; i < g.getNumParams(); ++i) copy.param(i).copyDefinitionFrom(g.param(i));
        copy.setInitializedAsCopyOf(g);
        for (AudioParamGroup* group : {&g, &copy}) {
            AudioParam* p = group->findParam(cases[c].key, cases[c].hint);
            // Addresses are compared, so a copy that returned a parameter of the original group
            // would fail.
            EXPECT_EQ(p, cases[c].want < 0 ? nullptr : &group->param(cases[c].want));
        }
    }
}
