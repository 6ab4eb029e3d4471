// The arpeggiator's group: its definition as programs store it, display texts, the limited
// mappings of hostile values, and the one switch predicate.
#include "engine/mod/OVArpeggioParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/core/AudioProgram.h"

using namespace orvo;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ArpeggioGroup, DefinesTheStoredLayout) {
    struct Row {
        const char* key;
        float initial;
        int32_t steps;
    };
    // The row position is the parameter index. A grid of n steps has the values s / (n - 1): the
    // 281 tempo steps are 1 bpm apart, and 0.2857143 * 280 = 80 steps above 40 is 120 bpm. The
    // release length starts at 5/9, step 5 of 0 to 9.
    const Row rows[kArpParamCount] = {
        {"ArpOn", 0.0f, 2},         {"ArpAlgo", 0.0f, 10},       {"ArpBpm", 0.2857143f, 281}, {"ArpBeat", 0.0f, 5},
        {"ArpOct", 0.0f, 6},        {"ArpRelLength", 0.5555556f, 10}, {"ArpSwing", 0.0f, 10}, {"ArpPattern", 0.0f, 10},
        {"ArpHumanize", 0.0f, 6},   {"ArpRepeat", 0.0f, 4},      {"ArpTranspose", 0.0f, 3},
    };
    AudioParamGroup g;
    defineOVArpeggioParamGroup(g);
    EXPECT_STREQ(g.getName(), "OVArpeggioParamGroup");
    ASSERT_EQ(g.getNumParams(), kArpParamCount);
    EXPECT_TRUE(isArpeggioParamGroup(g));
    for (int32_t i = 0; i < kArpParamCount; ++i) {
        const AudioParam& p = g.param(i);
        EXPECT_STREQ(p.getKey(), rows[i].key);
        EXPECT_STREQ(p.getLabel(), rows[i].key);
        EXPECT_EQ(p.getValue(), rows[i].initial) << rows[i].key;
        // The default is 0 even where the starting value is not, so a reset tempo is 40 bpm and
        // not the 120 of a new group.
        EXPECT_EQ(p.getDefaultValue(), 0.0f) << rows[i].key;
        EXPECT_EQ(p.getSteps(), rows[i].steps) << rows[i].key;
        EXPECT_TRUE(p.isDiscrete());
        EXPECT_TRUE(p.isChanged());
        // The held keys travel as a data block on the on/off parameter; the other parameters carry
        // no data.
        EXPECT_EQ(p.getDataLen(), i == kArpParamOn ? kArpHeldKeyBlobBytes : 0) << rows[i].key;
    }
    // A new group holds no keys.
    for (int32_t b = 0; b < kArpHeldKeyBlobBytes; ++b) EXPECT_EQ(g.param(kArpParamOn).getData()[b], 0);
}

// Repeating the definition must not undo edits. Both kinds of content are checked, a value that
// differs from its starting value and a byte of the key block.
TEST(ArpeggioGroup, ADefinedGroupIsLeftAsItIs) {
    AudioParamGroup g;
    defineOVArpeggioParamGroup(g);
    g.param(kArpParamBpm).setValue(0.75f);
    g.param(kArpParamOn).getData()[3] = 0x81;
    defineOVArpeggioParamGroup(g);
    EXPECT_EQ(g.param(kArpParamBpm).getValue(), 0.75f);
    EXPECT_EQ(g.param(kArpParamOn).getData()[3], 0x81);
}

TEST(ArpeggioGroup, ProgramCopiesCarryTheHeldKeyBlob) {
    AudioProgram a(3), b(3);
    defineOVArpeggioParamGroup(a.group(2));
    // Each key has one bit, with the lowest key in the lowest bit: byte 15, bit 7 is key 15 * 8 +
    // 7 = 127, the very last one, so a block copied one byte short would lose it.
    a.group(2).param(kArpParamOn).getData()[15] = 0x80;  // key 127
    b.initByCopy(a);
    // Group 2 of the target was never defined, so the copy has to bring the data block along. The
    // length is asserted first because the next line reads its last byte.
    ASSERT_EQ(b.group(2).param(kArpParamOn).getDataLen(), kArpHeldKeyBlobBytes);
    EXPECT_EQ(b.group(2).param(kArpParamOn).getData()[15], 0x80);
}

// Calls the display function through the parameter's specification, so no group has to be defined.
// The result is read up to its terminator.
std::string display(int32_t idx, float value) {
    char buffer[kDisplayBufferSize];
    ovArpeggioParamSpec(idx).display(value, buffer);
    return buffer;
}

TEST(ArpeggioGroup, DisplayTexts) {
    struct Case {
        int32_t param;
        float value;
        const char* text;
    };
    // Values between and beyond the grid are mixed in on purpose. Octave 0.8 is step 4 of 0 to 5
    // and shows -1; swing runs from 50% to 95%, release from 5% to 95%. Values past an end show
    // the text of that end, and NaN shows the first one. Transpose at 0.4999 stays "Off" although
    // the nearest of its three steps would be 1, because its switch turns on at exactly 0.5.
    const Case cases[] = {
        {kArpParamOn, 0.0f, "Arp\nOff"},          {kArpParamOn, 0.49f, "Arp\nOff"},
        {kArpParamOn, 0.5f, "Arp\nOn"},           {kArpParamOn, kNaN, "Arp\nOff"},
        {kArpParamAlgo, 0.0f, "Algo\nUp"},        {kArpParamAlgo, 1.0f / 9.0f, "Algo\nDwn"},
        {kArpParamAlgo, 2.0f / 9.0f, "Algo\nUpDo"}, {kArpParamAlgo, 5.0f / 9.0f, "Algo\nOrgU"},
        {kArpParamAlgo, 8.0f / 9.0f, "Algo\nOrgR"}, {kArpParamAlgo, 1.0f, "Algo\nChrd"},
        {kArpParamAlgo, 3.0f, "Algo\nChrd"},      {kArpParamAlgo, -1.0f, "Algo\nUp"},
        {kArpParamAlgo, kNaN, "Algo\nUp"},
        {kArpParamBpm, 0.2857143f, "120/m\n(Tap)"}, {kArpParamBpm, 0.0f, "40/m\n(Tap)"},
        {kArpParamBpm, 1.0f, "320/m\n(Tap)"},     {kArpParamBpm, 1e30f, "320/m\n(Tap)"},
        {kArpParamBpm, -3.0f, "40/m\n(Tap)"},     {kArpParamBpm, kNaN, "40/m\n(Tap)"},
        {kArpParamBeat, 0.0f, "1/8"},             {kArpParamBeat, 0.25f, "1/16"},
        {kArpParamBeat, 0.5f, "1/32"},            {kArpParamBeat, 0.75f, "1/8T"},
        {kArpParamBeat, 1.0f, "1/4"},             {kArpParamBeat, 7.0f, "1/4"},
        {kArpParamOct, 0.0f, "Oct\n0"},           {kArpParamOct, 0.2f, "Oct\n+1"},
        {kArpParamOct, 0.6f, "Oct\n+3"},          {kArpParamOct, 0.8f, "Oct\n-1"},
        {kArpParamOct, 1.0f, "Oct\n+/-1"},        {kArpParamOct, -kInf, "Oct\n0"},
        {kArpParamRelLength, 0.5555556f, "Len\n55%"}, {kArpParamRelLength, 0.0f, "Len\n5%"},
        {kArpParamRelLength, 1.0f, "Len\n95%"},   {kArpParamRelLength, 4.0f, "Len\n95%"},
        {kArpParamSwing, 0.0f, "Swng\n50%"},      {kArpParamSwing, 1.0f, "Swng\n95%"},
        {kArpParamSwing, 2.0f, "Swng\n95%"},      {kArpParamSwing, -1.0f, "Swng\n50%"},
        {kArpParamPattern, 0.0f, "Rthm\n0"},      {kArpParamPattern, 0.5f, "Rthm\n5"},
        {kArpParamPattern, 1.0f, "Rthm\n9"},      {kArpParamPattern, 1.7f, "Rthm\n9"},
        {kArpParamHumanize, 0.0f, "Hum\n0"},      {kArpParamHumanize, 0.6f, "Hum\n3"},
        {kArpParamHumanize, 1.0f, "Hum\n5"},      {kArpParamHumanize, 9.0f, "Hum\n5"},
        {kArpParamRepeat, 0.0f, "Rept\n1"},       {kArpParamRepeat, 1.0f / 3.0f, "Rept\n2"},
        {kArpParamRepeat, 1.0f, "Rept\n4"},       {kArpParamRepeat, -0.5f, "Rept\n1"},
        {kArpParamTranspose, 0.0f, "Trans\nOff"}, {kArpParamTranspose, 0.5f, "Trans\nChrm"},
        {kArpParamTranspose, 1.0f, "Trans\nDiat"}, {kArpParamTranspose, 0.4999f, "Trans\nOff"},
        {kArpParamTranspose, kNaN, "Trans\nOff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display(c.param, c.value), c.text) << ovArpeggioParamSpec(c.param).key << " at " << c.value;
}

// Whatever a program holds, each mapping stays within what the arpeggiator can play.
TEST(ArpeggioGroup, MappingsLimitHostileValues) {
    const float hostile[] = {kNaN, kInf, -kInf, -1e30f, 1e30f, -0.5f, -0.01f, 1.01f, 2.0f};
    // Both comparisons are false for NaN, so a mapping that passes NaN through fails here too. The
    // generic parameters let one helper serve whole numbers and floats.
    const auto within = [](auto v, auto lo, auto hi) { return v >= lo && v <= hi; };
    for (float x : hostile) {
        EXPECT_TRUE(within(arpAlgorithm(x), 0, kArpAlgoCount - 1)) << x;
        EXPECT_TRUE(within(arpTempo(x), 40.0f, 320.0f)) << x;
        EXPECT_TRUE(within(arpBeatDivision(x), 0, kArpBeatDivisionCount - 1)) << x;
        EXPECT_TRUE(within(arpOctaveMode(x), 0, kArpOctaveModeCount - 1)) << x;
        EXPECT_TRUE(within(arpReleaseFactor(x), 0.05f, 0.95f)) << x;
        EXPECT_TRUE(within(arpSwing(x), 0.5f, 0.95f)) << x;
        EXPECT_TRUE(within(arpPattern(x), 0, kArpPatternCount - 1)) << x;
        EXPECT_TRUE(within(arpHumanize(x), 0.0f, 1.0f)) << x;
        // The repeat count starts at 1, not 0: a note is played at least once.
        EXPECT_TRUE(within(arpRepeat(x), 1, kArpMaxRepeat)) << x;
        EXPECT_TRUE(within(arpTransposeMode(x), 0, kArpTransposeModeCount - 1)) << x;
    }
    // Not finite: the default (0) of each parameter.
    EXPECT_EQ(arpTempo(kNaN), 40.0f);
    // Swing 0 is an even 50%, so the fallback for NaN is straight timing.
    EXPECT_EQ(arpSwing(kNaN), 0.5f);
    EXPECT_EQ(arpRepeat(kNaN), 1);
    // Beyond the ends: the ends.
    EXPECT_EQ(arpTempo(1e30f), 320.0f);
    EXPECT_EQ(arpAlgorithm(2.0f), kArpAlgoChord);
    EXPECT_EQ(arpRepeat(-0.5f), 1);  // (int)(3x + 0.5) + 1 would be 0 here
    EXPECT_EQ(arpSwing(2.0f), 0.95f);
    // Takes a division index, not a parameter value. -4 is limited to index 0, the "1/8" with one
    // step per beat, and 99 to the last index, the "1/4" with half a step.
    EXPECT_EQ(arpStepsPerBeat(-4), 1.0f);
    EXPECT_EQ(arpStepsPerBeat(99), 0.5f);
}

TEST(ArpeggioGroup, MappingsOnTheGrid) {
    EXPECT_FLOAT_EQ(arpTempo(0.2857143f), 120.0f);
    EXPECT_FLOAT_EQ(arpReleaseFactor(0.5555556f), 0.55f);
    EXPECT_FLOAT_EQ(arpSwing(1.0f), 0.95f);
    // Going to s / 9 and back must return the same step. The quotient is not exact in binary, so a
    // mapping that merely cut off the fraction could fall one step short.
    for (int32_t s = 0; s < kArpAlgoCount; ++s) EXPECT_EQ(arpAlgorithm(s / 9.0f), s);
    for (int32_t s = 0; s < kArpPatternCount; ++s) EXPECT_EQ(arpPattern(s / 9.0f), s);
    // The result is one above the step: 2/3 is step 2 and plays three times.
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(arpRepeat(s / 3.0f), s + 1);
    EXPECT_EQ(arpTransposeMode(0.5f), kArpTransposeChromatic);
    EXPECT_EQ(arpTransposeMode(1.0f), kArpTransposeDiatonic);
}

// One predicate decides for everyone: at 0.5 the switch is on, so the keys reach the
// arpeggiator and are never lost between two disagreeing tests.
TEST(ArpSwitches, OnFromOneHalf) {
    struct Case {
        float value;
        bool on;
    };
    // The threshold belongs to "on". NaN compares false and is off, while infinity passes a plain
    // comparison with 0.5 and is on; a finite-value test placed before it would change the last
    // case.
    const Case cases[] = {{0.0f, false}, {0.01f, false}, {0.4999f, false}, {0.5f, true},
                          {0.51f, true}, {1.0f, true},   {kNaN, false},    {kInf, true}};
    for (const Case& c : cases) {
        // Both predicates, the transpose mode and the display text must give the same answer for a
        // value, so the text shown never contradicts what happens to the keys.
        EXPECT_EQ(arpeggiatorIsOn(c.value), c.on) << c.value;
        EXPECT_EQ(transposerIsOn(c.value), c.on) << c.value;
        EXPECT_EQ(arpTransposeMode(c.value) != kArpTransposeOff, c.on) << c.value;
        char text[kDisplayBufferSize];
        ArpOnOffDisplayFunction(c.value, text);
        EXPECT_EQ(std::string(text), c.on ? "Arp\nOn" : "Arp\nOff") << c.value;
    }
    AudioParamGroup g;
    defineOVArpeggioParamGroup(g);
    g.param(kArpParamOn).setValue(0.5f);
    g.param(kArpParamTranspose).setValue(0.5f);
    // The overloads for a group read their own parameter from it, the on/off switch here and the
    // transpose parameter in the next line.
    EXPECT_TRUE(arpeggiatorIsOn(g));
    EXPECT_TRUE(transposerIsOn(g));
    AudioParamGroup empty;
    // An undefined group has no parameters to read, so the predicates must notice that and answer
    // "off".
    EXPECT_FALSE(arpeggiatorIsOn(empty));
    EXPECT_FALSE(transposerIsOn(empty));
}

}  // namespace
