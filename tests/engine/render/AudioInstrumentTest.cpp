// Instruments and the tempo clock: the generator search, auto-play runs, the master section,
// program loads from the bank and bank creation.
#include "engine/render/AudioInstrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/AudioTime.h"
#include "support/PlatformTestSupport.h"
#include "platform/base/OrvoLog.h"
#include "support/RenderStubs.h"

using namespace orvo;

using rendertest::CallLog;
using rendertest::StubAutoPlayer;
using rendertest::StubInstrument;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Tempo clock ---------------------------------------------------------------------------------

TEST(AudioTime, StartsAtOneHundredTwentyBeatsWithOneStepPerBeat) {
    const AudioTime clock;
    EXPECT_EQ(clock.sampleCount, 0);
    EXPECT_EQ(clock.tempo, 120.0f);
    EXPECT_EQ(clock.position, 0.0f);
    EXPECT_EQ(clock.sampleRate, 44100.0f);
    EXPECT_EQ(clock.samplesPerStep, 22050.0f);
    EXPECT_EQ(clock.division, 0);
    // The step follows from the rate given to the constructor: 48000 * 60 / 120 = 24000 samples at
    // the default tempo.
    EXPECT_EQ(AudioTime(48000.0f).samplesPerStep, 24000.0f);
}

TEST(AudioTime, TempoSetsTheStepLengthAndRefusesValuesThatAreNoTempo) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float bpm, stepsPerBeat;
        bool accepted;
        float samplesPerStep;
    };
    // An accepted pair gives 44100 * 60 / (bpm * stepsPerBeat) samples: 240 with 4 steps is
    // 2646000 / 960 = 2756.25, and 40 with half a step is 2646000 / 20 = 132300. With 1e-40 the
    // quotient is far above the largest float, so a positive, finite tempo can still be refused.
    const Case cases[] = {
        {120.0f, 1.0f, true, 22050.0f}, {60.0f, 2.0f, true, 22050.0f}, {240.0f, 4.0f, true, 2756.25f},
        {40.0f, 0.5f, true, 132300.0f}, {0.0f, 1.0f, false, 0},        {-60.0f, 1.0f, false, 0},
        {nan, 1.0f, false, 0},          {inf, 1.0f, false, 0},         {120.0f, 0.0f, false, 0},
        {120.0f, nan, false, 0},        {1e-40f, 1.0f, false, 0},  // the step would not be finite
    };
    for (const Case& c : cases) {
        AudioTime clock;
        // Starting from 90 gives a step of 29400 samples, which matches none of the accepted
        // results. An accepted call that stores nothing and a refused call that stores something
        // therefore both show up.
        clock.setTempo(90.0f, 1.0f);
        const float before = clock.samplesPerStep;
        EXPECT_EQ(clock.setTempo(c.bpm, c.stepsPerBeat), c.accepted) << c.bpm << " " << c.stepsPerBeat;
        EXPECT_FLOAT_EQ(clock.samplesPerStep, c.accepted ? c.samplesPerStep : before) << c.bpm;
        EXPECT_FLOAT_EQ(clock.tempo, c.accepted ? c.bpm : 90.0f) << c.bpm;
    }
}

// Generators ----------------------------------------------------------------------------------

TEST(AudioInstrument, TheGeneratorSearchRotatesByOnePerCallAndSkipsBusyOnes) {
    StubInstrument inst(4);
    // Turns the returned pointer into an index so that the order of calls can be compared. A null
    // result matches no generator and becomes -1.
    const auto take = [&] {
        NoteGenerator* g = inst.getFreeGenerator();
        for (int32_t i = 0; i < 4; ++i)
            if (g == inst.getGenerator(i)) return i;
        return -1;
    };
    // Makes a generator busy by starting it directly, so the search position does not move as it
    // would through getFreeGenerator.
    const auto hold = [&](int32_t i) { inst.gen(i).init(440.0f, 69, 0.0f, -1, 1.0f, 0.5f, 0); };

    // Nothing held: each call starts one further on.
    EXPECT_THAT((std::vector<int32_t>{take(), take(), take(), take(), take()}), ElementsAre(0, 1, 2, 3, 0));
    // From position 1 with 1 and 2 busy the search finds 3 but moves only to 2; from there it
    // finds 3 again, then moves to 3; from 3 it finds 3 and moves to 0.
    hold(1);
    hold(2);
    // A braced list evaluates its elements from left to right, so the results stand in call order.
    // The last call finds 0 and leaves the position at 1.
    EXPECT_THAT((std::vector<int32_t>{take(), take(), take(), take()}), ElementsAre(3, 3, 3, 0));
    // All busy: none, and the position stays.
    hold(0);
    hold(3);
    EXPECT_EQ(take(), -1);
    EXPECT_EQ(take(), -1);
    // With one generator free, the search has to reach it from wherever it stands, which shows
    // that the failed calls did not block later ones.
    inst.gen(2).reset();
    EXPECT_EQ(take(), 2);

    // With no generators there is nothing to rotate over, and a position taken modulo the count
    // would divide by zero; the search has to answer null instead.
    StubInstrument empty(0);
    EXPECT_EQ(empty.getFreeGenerator(), nullptr);
}

TEST(AudioInstrument, TheMasterSectionProcessesTheBufferInPlace) {
    CallLog log;
    StubInstrument inst(1);
    inst.calcMaster(256, 10);  // no master: nothing happens
    // Samples are interleaved stereo, so n frames are 2 * n floats.
    inst.installMaster(0, &log).action = [](float* b, uint32_t n) {
        for (uint32_t i = 0; i < 2 * n; ++i) b[i] += 1.0f;
    };
    inst.calcMaster(128, 4);
    ASSERT_EQ(log.size(), 1u);
    // Comparing addresses, not contents, is what proves that the master works on the instrument's
    // own buffer.
    EXPECT_EQ(log[0].buffer, inst.getBuffer());
    EXPECT_EQ(log[0].frames, 128u);
    // 128 frames cover floats 0 to 255, so 255 is the last one raised and 256 has to stay
    // untouched.
    EXPECT_EQ(inst.getBuffer()[255], 1.0f);
    EXPECT_EQ(inst.getBuffer()[256], 0.0f);
    // Aligned SIMD loads and stores need a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inst.getBuffer()) % 16, 0u);
}

// Auto-play -----------------------------------------------------------------------------------

TEST(AudioInstrument, TheFirstAutoPlayRunPointsThePlayerAtGroupTwoAndForcesAFullUpdate) {
    CallLog log;
    StubInstrument inst(1);
    inst.runAutoPlay(256);  // no auto-player yet: the refresh waits for one
    EXPECT_TRUE(inst.needsAutoPlayRefresh());

    StubAutoPlayer player(&log);
    inst.setAutoPlayer(&player);
    inst.runAutoPlay(256);
    inst.runAutoPlay(128);
    EXPECT_EQ(player.paramGroup, &inst.getProgram()->group(2));
    EXPECT_THAT(player.forced, ElementsAre(true, false));
    // Two calls are logged per run and autoPerform comes second, so entries 1 and 3 carry the
    // frame counts of the two runs.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].what, "autoPerform");
    EXPECT_EQ(log[1].frames, 256u);
    EXPECT_EQ(log[3].frames, 128u);
    EXPECT_FALSE(inst.needsAutoPlayRefresh());

    // A player installed later is not re-pointed; only the first run does that.
    StubAutoPlayer second(nullptr);
    inst.setAutoPlayer(&second);
    inst.runAutoPlay(256);
    EXPECT_EQ(second.paramGroup, nullptr);
    EXPECT_THAT(second.forced, ElementsAre(false));
}

// Programs ------------------------------------------------------------------------------------

// Every value of a program, in group and index order.
std::vector<float> valuesOf(const AudioProgram& prg) {
    // Flattening lets two programs be compared with one vector equality, which also catches a
    // differing number of parameters. Names, keys and changed flags are not part of it.
    std::vector<float> v;
    for (int32_t g = 0; g < prg.getNumParamGroups(); ++g)
        for (int32_t i = 0; i < prg.group(g).getNumParams(); ++i) v.push_back(prg.group(g).param(i).getValue());
    return v;
}

// Sets up a load whose effects can all be told apart: the bank program and the edit program
// differ, the changed flags are clear and the instrument counts as modified. A successful load has
// to flip that state, a refused one has to leave it.
class ProgramLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvoLogResetForTests();
        env.set("ORVO_HOME", home.path());
        AudioProgram& bankPrg = inst.getBank()->program(2);
        bankPrg.setName("Bright");
        // Adding the group number shifts the pattern, so a load that mixes up groups is noticed:
        // parameter 4 is 0.04 in group 0 but 0.05 in group 1.
        for (int32_t g = 0; g < 3; ++g)
            for (int32_t i = 0; i < bankPrg.group(g).getNumParams(); ++i)
                bankPrg.group(g).param(i).setValue(0.01f * static_cast<float>((i + g) % 100));
        AudioProgram& edit = *inst.getProgram();
        edit.group(0).param(0).setValue(0.9f);
        // This has to follow the write above, because the refused-load test expects parameter 0 to
        // be unmarked.
        edit.clearChangedFlags();
        inst.setModified(true);
    }
    void TearDown() override { OrvoLogResetForTests(); }

    // Members are destroyed in reverse order, so the directory object outlives both the
    // environment setting and the instrument.
    orvo::test::TempDir home;
    orvo::test::ScopedEnv env;
    StubInstrument inst{1};
};

TEST_F(ProgramLoadTest, LoadingCopiesTheBankProgramAndKeepsThePreviousValues) {
    // Taken as a copy before the load, since loading overwrites the edit program in place.
    const std::vector<float> old = valuesOf(*inst.getProgram());
    ASSERT_TRUE(inst.loadProgramFromBank(2));
    const AudioProgram& edit = *inst.getProgram();
    EXPECT_STREQ(edit.getName(), "Bright");
    EXPECT_EQ(valuesOf(edit), valuesOf(inst.getBank()->program(2)));
    // Runs on across the groups in the order valuesOf uses, so old[k] is the earlier value of the
    // same parameter.
    size_t k = 0;
    for (int32_t g = 0; g < 3; ++g)
        for (int32_t i = 0; i < edit.group(g).getNumParams(); ++i, ++k) {
            ASSERT_TRUE(edit.group(g).param(i).isChanged()) << g << "/" << i;
            ASSERT_EQ(edit.group(g).param(i).getPrevValue(), old[k]) << g << "/" << i;
        }
    EXPECT_FALSE(inst.isModified());
    EXPECT_EQ(inst.getLastLoaded(), 2);
}

TEST_F(ProgramLoadTest, AnIndexOutsideTheBankChangesNothingAndIsLogged) {
    const std::vector<float> old = valuesOf(*inst.getProgram());
    // The list holds both neighbours of the valid range as well as the extremes of the type, where
    // arithmetic on the index before the range check could overflow.
    for (int32_t n : {-1, 4, 288, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(inst.loadProgramFromBank(n)) << n;
        // The message has to reach stderr before the capture is closed, or the text could be
        // missing from it.
        OrvoLogFlush();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr("loadProgramFromBank: no program " + std::to_string(n))) << n;
        EXPECT_EQ(valuesOf(*inst.getProgram()), old);
        EXPECT_FALSE(inst.getProgram()->group(0).param(0).isChanged());
        EXPECT_TRUE(inst.isModified());
        EXPECT_EQ(inst.getLastLoaded(), 0);
    }
}

TEST(AudioInstrument, CreateBankCopiesTheEditProgramIntoEveryProgramAndTheKeptEdits) {
    StubInstrument inst(1);
    AudioProgram& edit = *inst.getProgram();
    edit.setName("Start");
    edit.group(1).param(4).setValue(0.625f);
    // The edit program is filled first because its state at this moment is what gets copied; the
    // reference taken above is still used afterwards, so the edit program must stay the same
    // object.
    inst.createBank(6);
    ASSERT_EQ(inst.getBank()->getNumPrograms(), 6);
    for (int32_t p = 0; p < 6; ++p) {
        AudioProgram& prg = inst.getBank()->program(p);
        ASSERT_EQ(prg.getNumParamGroups(), 3);
        EXPECT_EQ(valuesOf(prg), valuesOf(edit)) << p;
        // valuesOf compares numbers alone, so names and keys are checked separately on a sample.
        EXPECT_STREQ(prg.group(1).getName(), edit.group(1).getName());
        EXPECT_STREQ(prg.group(1).param(4).getKey(), edit.group(1).param(4).getKey());
    }
    EXPECT_EQ(valuesOf(*inst.getKeptEdits()), valuesOf(edit));
    EXPECT_EQ(inst.getBank()->getMigrationHook(), nullptr);
    // The copies are separate: loading changes the edit program only.
    inst.getBank()->program(3).group(1).param(4).setValue(0.125f);
    EXPECT_EQ(edit.group(1).param(4).getValue(), 0.625f);
    EXPECT_TRUE(inst.loadProgramFromBank(3));
    EXPECT_EQ(edit.group(1).param(4).getValue(), 0.125f);
    // Three copies are now told apart: the bank and the edit program hold 0.125, while the kept
    // edits still hold the 0.625 from creation.
    EXPECT_EQ(inst.getKeptEdits()->group(1).param(4).getValue(), 0.625f);
}

// Runs the base constructor and nothing else, leaving the generator entries, edit program and bank
// unset.
class BareInstrument : public AudioInstrument {
public:
    BareInstrument() : AudioInstrument(2, 44100.0f, 2, 256, nullptr) {}
};

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps their child
// processes clear of threads started by other tests.
TEST(AudioInstrumentDeathTest, ABankNeedsAnEditProgram) {
    BareInstrument bare;
    EXPECT_EQ(bare.getFreeGenerator(), nullptr);  // entries the subclass never filled are not handed out
    EXPECT_DEATH(bare.createBank(4), "program");
    // The count is 2, so index 2 is the first one past the end. The death statements run in a
    // child process and leave bare unchanged here.
    EXPECT_DEATH(bare.getGenerator(2), "idx >= 0 && idx < generatorCount");
}

TEST_F(ProgramLoadTest, WithoutABankOrProgramLoadingChangesNothing) {
    BareInstrument bare;
    // Index 0 would be valid in a bank with programs, so the refusal comes from the missing bank
    // and not from the range.
    EXPECT_FALSE(bare.loadProgramFromBank(0));
    EXPECT_EQ(bare.getLastLoaded(), 0);
}

}  // namespace
