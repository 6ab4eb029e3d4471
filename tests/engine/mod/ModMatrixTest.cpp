// The modulation matrix: summing rules, the voice's sources and destinations, slots loaded from a
// program (also from hostile values), and the setters' assertions.
#include "engine/mod/ModMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/core/AudioParam.h"
#include "engine/mod/OVSynthParams.h"

using namespace orvo;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Slot parameter values as the matrix page stores them.
float srcValue(int32_t idx) { return static_cast<float>(idx) / 100.0f; }
// Maps an amount of -1..1 onto the stored range 0..1, with "no modulation" in the middle: -1 is
// stored as 0, 0 as 0.5 and 0.5 as 0.75.
float amountValue(float amount) { return (amount + 1.0f) / 2.0f; }

// The voice's matrix over a default voice group, with its 11 source values at hand.
class VoiceMatrix : public ::testing::Test {
protected:
    // The matrix is given pointers to the elements of src, so a test changes a source just by
    // writing src[i] before the next run(). The voice group is defined first because setSlot and
    // run address its parameters by index. The array ptrs ends with the constructor, but the
    // elements it points at live as long as the fixture.
    VoiceMatrix() {
        defineOVSynthParamGroup(voice);
        const float* ptrs[kOVMatSrcCount];
        for (int32_t i = 0; i < kOVMatSrcCount; ++i) ptrs[i] = &src[i];
        defineOVMatrix(matrix, ptrs);
    }

    // Writes the route into the voice parameters; the matrix takes it up at the next run(). A slot
    // has one source for its three destinations, so a call with a different source also changes
    // the slot's other routes.
    void setSlot(int32_t slot, int32_t source, int32_t d, int32_t dst, float amount) {
        voice.param(ovMatSrcParam(slot)).setValue(srcValue(source));
        voice.param(ovMatDstParam(slot, d)).setValue(srcValue(dst));
        voice.param(ovMatAmountParam(slot, d)).setValue(amountValue(amount));
    }
    // Carries the parameters into the slots and then computes the destination values from src. The
    // flags are cleared after loading, because the loader picks up slots whose parameters are
    // marked as changed; clearing them first would hide what setSlot wrote.
    void run() {
        loadOVMatrixSlots(matrix, voice);
        voice.clearChangedFlags();
        matrix.calc();
    }

    AudioParamGroup voice;
    // The sizes are 11 sources, 33 destinations, 4 slots and 3 destinations per slot, the limits
    // that the death tests at the end step over.
    ModMatrix matrix{kOVMatSrcCount, kOVMatDstCount, kOVMatSlots, kOVMatDstPerSlot};
    float src[kOVMatSrcCount] = {};
};

// Compares without a tolerance: an unrouted destination must return its base itself, not a value
// that went through arithmetic.
void expectEveryDestinationAtItsBase(const ModMatrix& m, const char* why) {
    for (int32_t t = 0; t < kOVMatDstCount; ++t) EXPECT_EQ(m.value(t), m.base(t)) << OVMatDstNames[t] << ": " << why;
}

TEST_F(VoiceMatrix, NamesAndBasesOfSourcesAndDestinations) {
    const char* const sources[] = {"LFO 1", "LFO 2", "LFO 3", "LFO 4", "ENV 1", "ENV 2",
                                   "ENV 3", "ENV 4", "Key Track", "Velocity", "Expression"};
    for (int32_t i = 0; i < kOVMatSrcCount; ++i) EXPECT_STREQ(OVMatSrcNames[i], sources[i]);
    struct Dst {
        const char* name;
        float base;
    };
    // The row position is the destination index. A base is the neutral value of the destination's
    // rule: 0 where routes are added, 1 where they are multiplied. The loop below runs to
    // kOVMatDstCount, so a new destination needs a row here.
    const Dst dsts[] = {
        {"Off", 1},          {"Volume", 1},      {"Pan", 0},          {"Noise", 1},       {"Lfo1 Freq", 0},
        {"Lfo2 Freq", 0},    {"Lfo3 Freq", 0},   {"Lfo4 Freq", 0},    {"Lfo1 Amnt", 1},   {"Lfo2 Amnt", 1},
        {"Lfo3 Amnt", 1},    {"Lfo4 Amnt", 1},   {"Osc1 Freq", 0},    {"Osc2 Freq", 0},   {"Osc3 Freq", 0},
        {"Osc4 Freq", 0},    {"Osc1 PWM", 0},    {"Osc12 FM", 1},     {"Osc12 Ring", 1},  {"Osc12 Mix", 0},
        {"Osc1 Vol", 1},     {"Osc2 Vol", 1},    {"Osc3 Vol", 1},     {"Osc4 Vol", 1},    {"Env1 Amnt", 1},
        {"Env2 Amnt", 1},    {"Env3 Amnt", 1},   {"Env4 Amnt", 1},    {"Filt1 CutOff", 0}, {"Filt2 CutOff", 0},
        {"Filt1 Reso", 0},   {"Filt2 Reso", 0},  {"Filt12 Pan", 0},
    };
    for (int32_t t = 0; t < kOVMatDstCount; ++t) {
        EXPECT_STREQ(OVMatDstNames[t], dsts[t].name);
        EXPECT_EQ(matrix.base(t), dsts[t].base) << dsts[t].name;
    }
}

TEST_F(VoiceMatrix, TheDefaultProgramLeavesEveryDestinationAtItsBase) {
    // Mat1Src 0.02 is "LFO 3", all destinations "Off", amounts 0.75 (starting values).
    for (float& s : src) s = 0.9f;
    run();
    // Shows that the slot really was loaded: 0.02 stands for index 2, the third source. With the
    // sources at 0.9, a route that was active by mistake would move its destination.
    EXPECT_EQ(matrix.getSrc(0), kMatSrcLfo3);
    for (int32_t s = 0; s < kOVMatSlots; ++s)
        for (int32_t d = 0; d < kOVMatDstPerSlot; ++d) EXPECT_EQ(matrix.getDst(s, d), kMatDstOff);
    expectEveryDestinationAtItsBase(matrix, "default program");
}

TEST_F(VoiceMatrix, AnLfoOnVolumeAtAmountHalfSwingsTheLevelFromHalfToOneAndAHalf) {
    setSlot(0, kMatSrcLfo1, 0, kMatDstVolume, 0.5f);  // amount value 0.75
    EXPECT_FLOAT_EQ(voice.param(ovMatAmountParam(0, 0)).getValue(), 0.75f);
    struct Case {
        float lfo, level;
    };
    // A bipolar source on a multiplying destination gives the factor 1 + amount * source: 1 + 0.5
    // * -1 = 0.5 at the lowest point and 1 + 0.5 * 0.5 = 1.25 in the last case.
    for (const Case& c : {Case{-1.0f, 0.5f}, Case{0.0f, 1.0f}, Case{1.0f, 1.5f}, Case{0.5f, 1.25f}}) {
        src[kMatSrcLfo1] = c.lfo;
        run();
        EXPECT_FLOAT_EQ(matrix.value(kMatDstVolume), c.level) << c.lfo;
    }
}

TEST_F(VoiceMatrix, FrequencyDestinationsSquareTheAmountKeepingItsSign) {
    struct Case {
        int32_t dst;
        float amount, lfo, value;
    };
    // The factor is amount * |amount|, so -0.5 becomes -0.25 and small amounts get finer: 0.1
    // becomes 0.01. Two negatives still cancel out, as -1 with a source of -1 gives +1.
    const Case cases[] = {
        {kMatDstOsc1Freq, 0.5f, 1.0f, 0.25f},   {kMatDstOsc1Freq, 0.5f, -1.0f, -0.25f},
        {kMatDstOsc1Freq, -0.5f, 1.0f, -0.25f}, {kMatDstLfo2Freq, 0.1f, 1.0f, 0.01f},
        {kMatDstOsc4Freq, -1.0f, -1.0f, 1.0f},  {kMatDstOsc1PWM, 0.5f, 1.0f, 0.5f},  // not squared
    };
    for (const Case& c : cases) {
        // The route uses the second slot and its third destination, so the squaring is tested away
        // from index 0.
        setSlot(1, kMatSrcLfo2, 2, c.dst, c.amount);
        src[kMatSrcLfo2] = c.lfo;
        run();
        EXPECT_NEAR(matrix.value(c.dst), c.value, 1e-6f) << OVMatDstNames[c.dst] << " " << c.amount;
        setSlot(1, kMatSrcLfo2, 2, kMatDstOff, 0.0f);
    }
}

TEST_F(VoiceMatrix, AdditiveDestinationsAddAndMultiplyingOnesMultiply) {
    src[kMatSrcLfo1] = 0.5f;
    src[kMatSrcEnv1] = 0.8f;
    src[kMatSrcVelocity] = 0.5f;

    // Two slots on the pan add: 0.5 * 0.5 + 1.0 * 0.5.
    setSlot(0, kMatSrcLfo1, 0, kMatDstPan, 0.5f);
    // The pan gets its second route from another slot, so the sum has to be collected across
    // slots: 0.25 from the LFO and 0.5 from the velocity.
    setSlot(1, kMatSrcVelocity, 0, kMatDstPan, 1.0f);
    // Two slots on the volume multiply: (1 + 0.5 * 0.5) for the bipolar LFO, 1.0 * 0.8 for the envelope.
    setSlot(0, kMatSrcLfo1, 1, kMatDstVolume, 0.5f);
    setSlot(2, kMatSrcEnv1, 0, kMatDstVolume, 1.0f);
    run();
    EXPECT_FLOAT_EQ(matrix.value(kMatDstPan), 0.75f);
    EXPECT_FLOAT_EQ(matrix.value(kMatDstVolume), 1.25f * 0.8f);

    // An envelope on the volume with amount 1 makes the level follow it; amount 0 silences it.
    setSlot(0, kMatSrcLfo1, 1, kMatDstOff, 0.0f);
    // The envelope is now the sole factor on the volume. A unipolar source multiplies by amount *
    // source, without the 1 + of the bipolar case, so at amount 1 the level equals the envelope.
    for (float env : {0.0f, 0.3f, 1.0f}) {
        src[kMatSrcEnv1] = env;
        run();
        EXPECT_FLOAT_EQ(matrix.value(kMatDstVolume), env);
    }
    // The envelope still stands at 1.0 from the last pass, so the 0 comes from the amount. For a
    // unipolar source amount 0 is therefore not neutral, whereas for the LFO it would leave the
    // factor at 1.
    setSlot(2, kMatSrcEnv1, 0, kMatDstVolume, 0.0f);
    run();
    EXPECT_EQ(matrix.value(kMatDstVolume), 0.0f);
}

TEST_F(VoiceMatrix, SlotValuesOutsideTheTablesRouteNowhere) {
    // A valid neighbour keeps working while a broken slot is ignored.
    setSlot(0, kMatSrcVelocity, 0, kMatDstFilt1CutOff, 1.0f);
    src[kMatSrcVelocity] = 0.5f;
    struct Case {
        float srcValue, dstValue;
        bool routes;
        int32_t src, dst;
    };
    // Valid indexes are 0 to 10 for sources and 0 to 32 for destinations, so 0.11 and 0.33 are the
    // first values past the ends. The conversion cuts towards zero, which is why -0.004 still
    // selects source 0 while -0.02 selects none.
    const Case cases[] = {
        {0.105f, srcValue(kMatDstPan), true, kMatSrcExpression, kMatDstPan},  // int(10.51) = 10
        {0.02f, 0.3249f, true, kMatSrcLfo3, kMatDstFilt12Pan},                // int(32.5) = 32
        {-0.004f, 0.01f, true, kMatSrcLfo1, kMatDstVolume},                   // int(-0.39) = 0
        {0.11f, 0.01f, false, 0, 0},   {1.0f, 0.01f, false, 0, 0},     {-0.02f, 0.01f, false, 0, 0},
        {kNaN, 0.01f, false, 0, 0},    {kInf, 0.01f, false, 0, 0},     {-kInf, 0.01f, false, 0, 0},
        {1e30f, 0.01f, false, 0, 0},   {0.01f, 0.33f, false, 0, 0},    {0.01f, 1.0f, false, 0, 0},
        {0.01f, -0.5f, false, 0, 0},   {0.01f, kNaN, false, 0, 0},     {0.01f, kInf, false, 0, 0},
        {0.01f, -1e30f, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Gives each source a visible value, so a wrongly chosen one would show up. The velocity
        // stays at 0.5, as the neighbour slot expects.
        for (float& s : src) s = 0.5f;
        voice.param(ovMatSrcParam(1)).setValue(c.srcValue);
        for (int32_t d = 0; d < kOVMatDstPerSlot; ++d) {
            voice.param(ovMatDstParam(1, d)).setValue(d == 0 ? c.dstValue : srcValue(kMatDstOff));
            voice.param(ovMatAmountParam(1, d)).setValue(1.0f);
        }
        run();
        EXPECT_FLOAT_EQ(matrix.value(kMatDstFilt1CutOff), 0.5f) << c.srcValue << " " << c.dstValue;
        if (c.routes) {
            EXPECT_EQ(matrix.getSrc(1), c.src) << c.srcValue;
            EXPECT_EQ(matrix.getDst(1, 0), c.dst) << c.dstValue;
            continue;
        }
        // A bad source also turns the destination to "Off", even where the destination value was
        // valid. The cases share one matrix, so this also shows that the route loaded by an
        // earlier case does not stay behind.
        EXPECT_EQ(matrix.getDst(1, 0), kMatDstOff) << c.srcValue << " " << c.dstValue;
        for (int32_t t = 0; t < kOVMatDstCount; ++t) {
            // This destination is moved by the valid neighbour slot and was checked above.
            if (t == kMatDstFilt1CutOff) continue;
            EXPECT_EQ(matrix.value(t), matrix.base(t)) << OVMatDstNames[t];
        }
    }
}

TEST_F(VoiceMatrix, NonFiniteAmountsDoNotModulate) {
    src[kMatSrcLfo1] = 1.0f;
    for (float a : {kNaN, kInf, -kInf}) {
        setSlot(0, kMatSrcLfo1, 0, kMatDstPan, 0.0f);
        voice.param(ovMatAmountParam(0, 0)).setValue(a);
        run();
        // The source is at full level, so a usable amount other than 0 would move the pan. The
        // comparison also catches a NaN result, since NaN equals nothing.
        EXPECT_EQ(matrix.value(kMatDstPan), 0.0f) << a;
    }
}

TEST_F(VoiceMatrix, OnlySlotsWithChangedParametersAreReloaded) {
    setSlot(0, kMatSrcLfo1, 0, kMatDstPan, 1.0f);
    setSlot(3, kMatSrcEnv4, 2, kMatDstNoise, 1.0f);
    run();
    ASSERT_EQ(matrix.getDst(0, 0), kMatDstPan);
    ASSERT_EQ(matrix.getDst(3, 2), kMatDstNoise);

    // Written past the parameters, so matrix and program now differ. A reload shows as a return to
    // the program's destination, and a skipped slot keeps the volume.
    matrix.setDst(0, 0, kMatDstVolume);  // a state the program does not know
    matrix.setDst(3, 2, kMatDstVolume);
    loadOVMatrixSlots(matrix, voice);     // nothing changed: nothing reloaded
    EXPECT_EQ(matrix.getDst(0, 0), kMatDstVolume);
    // The starting value here is 0.75, so this is a real change. It concerns the first
    // destination's amount, yet the third destination is expected to be restored: loading works on
    // whole slots.
    voice.param(ovMatAmountParam(3, 0)).setValue(0.5f);  // any parameter of slot 4 reloads slot 4
    loadOVMatrixSlots(matrix, voice);
    EXPECT_EQ(matrix.getDst(0, 0), kMatDstVolume);
    EXPECT_EQ(matrix.getDst(3, 2), kMatDstNoise);
    // Nothing in the first slot has changed since run(), so its return to the pan is due to the
    // force argument.
    loadOVMatrixSlots(matrix, voice, true);
    EXPECT_EQ(matrix.getDst(0, 0), kMatDstPan);
}

TEST(ModMatrix, AConstructedMatrixIsValidAndRoutesNowhere) {
    ModMatrix m(3, 4, 2, 2);
    m.calc();
    // Destinations that were never given a base read 0.
    for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(m.value(t), 0.0f);
    // A route to an undefined source reads 0 instead of following a null pointer.
    m.initDst(2, 5.0f, false, false, false);
    // The source of this slot was never set and has no value pointer, so the route adds 1.0 * 0 to
    // the base of 5.
    m.setDst(1, 1, 2);
    m.setAmount(1, 1, 1.0f);
    m.calc();
    EXPECT_EQ(m.value(2), 5.0f);
}

// EXPECT_DEATH runs the call in a child process and searches its error output for the given text.
// That text is the asserted condition, so renaming a parameter in the setters means changing it
// here as well. The indexes are -1 or the first one past the end, such as slot 4 of 4 or
// destination 33 of 33.
TEST(ModMatrixDeathTest, SettersAssertInternalMisuse) {
    ModMatrix m(kOVMatSrcCount, kOVMatDstCount, kOVMatSlots, kOVMatDstPerSlot);
    EXPECT_DEATH(m.setSrc(4, 0), "slotIdx >= 0 && slotIdx < numSlots");
    EXPECT_DEATH(m.setSrc(0, 11), "srcIdx >= 0 && srcIdx < numSrc");
    EXPECT_DEATH(m.setSrc(0, -1), "srcIdx >= 0 && srcIdx < numSrc");
    EXPECT_DEATH(m.setDst(-1, 0, 0), "slotIdx >= 0 && slotIdx < numSlots");
    EXPECT_DEATH(m.setDst(0, 0, 33), "dstIdx >= 0 && dstIdx < numDst");
    EXPECT_DEATH(m.setDst(0, 3, 1), "dstSlotIdx >= 0 && dstSlotIdx < numDstPerSlot");
    EXPECT_DEATH(m.setAmount(0, 3, 0.5f), "dstSlotIdx >= 0 && dstSlotIdx < numDstPerSlot");
    EXPECT_DEATH(m.setAmount(4, 0, 0.5f), "slotIdx >= 0 && slotIdx < numSlots");
    EXPECT_DEATH(m.initSrc(11, nullptr, false), "srcIdx >= 0 && srcIdx < numSrc");
    EXPECT_DEATH(m.initDst(-1, 0.0f, false, false, false), "dstIdx >= 0 && dstIdx < numDst");
}

}  // namespace
