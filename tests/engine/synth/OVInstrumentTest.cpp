// The synthesizer instrument: its answers to the performer, its program and bank, and keys played
// through a performer into the engine's output.
#include "engine/synth/OVInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/core/AudioTime.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/dsp/WavePaths.h"

using namespace orvo;

namespace {

// Checks a synthesizer instrument from its parameter answers up to rendered audio. One clock and
// one instrument serve the whole fixture suite, and the default program is copied back before each
// of its tests, because these write into the shared program. The parameter tests set values
// through the program's groups and read the result from the instrument's getters. The audio test
// lends the shared instrument to a local engine, plays a key through a performer, measures the
// pitch by autocorrelation and then takes the instrument out again. A separate test builds its own
// instrument to see the state straight after construction.
constexpr int32_t kVoices = 8;
constexpr uint32_t kChunk = 256;

class SynthInstrument : public ::testing::Test {
protected:
    // The clock comes first because the instrument's constructor takes its address; teardown
    // deletes in the opposite order, so the clock outlives the instrument.
    static void SetUpTestSuite() {
        clock = new AudioTime();
        synth = new OVInstrument(kVoices, 44100.0f, 2, kChunk, 128, clock, orvo::waveResourcePath);
    }
    static void TearDownTestSuite() {
        delete synth;
        delete clock;
    }
    void SetUp() override { synth->getProgram()->copyDefault(); }
    // Returns a reference into the live program, so a value set through it is what the
    // instrument's getters answer from.
    AudioParam& voice(int32_t idx) { return synth->getProgram()->group(kVoiceGroup).param(idx); }

    static AudioTime* clock;
    static OVInstrument* synth;
};
AudioTime* SynthInstrument::clock = nullptr;
OVInstrument* SynthInstrument::synth = nullptr;

}  // namespace

TEST_F(SynthInstrument, ProgramHasTheThreeGroupsAndTheBankItsMigration) {
    AudioProgram* prg = synth->getProgram();
    // Asserted rather than expected, since the lines below index groups 0 to 2.
    ASSERT_EQ(prg->getNumParamGroups(), 3);
    EXPECT_STREQ(prg->group(kVoiceGroup).getName(), "OVSynthParamGroup");
    EXPECT_STREQ(prg->group(kMasterGroup).getName(), "OVMasterParamGroup");
    EXPECT_STREQ(prg->group(kAutoPlayGroup).getName(), "OVArpeggioParamGroup");
    EXPECT_EQ(prg->group(kVoiceGroup).getNumParams(), kVoiceParamCount);
    ASSERT_NE(synth->getBank(), nullptr);
    EXPECT_EQ(synth->getBank()->getNumPrograms(), 288);
    EXPECT_NE(synth->getBank()->getMigrationHook(), nullptr);
    EXPECT_EQ(synth->getWaveStore(8)->getWaveIdx(), 2);  // the master's triangle
}

TEST_F(SynthInstrument, UnisonAnswersFollowTheVoiceParameters) {
    struct Case {
        int32_t param;
        float value;
        double expected;
    };
    // The unison counts fit 1 + int(3 * value): 0.34 gives 1 + int(1.02) = 2 and 0.67 gives 1 +
    // int(2.01) = 3. A value of 7 is limited to 4, and NaN falls back to a single voice.
    const Case cases[] = {
        {kVoiceParamUnisono, 0.0f, 1},       {kVoiceParamUnisono, 0.34f, 2},   {kVoiceParamUnisono, 0.67f, 3},
        {kVoiceParamUnisono, 1.0f, 4},       {kVoiceParamUnisono, 7.0f, 4},    {kVoiceParamUnisono, NAN, 1},
        {kVoiceParamUnisonoDelay, 1.0f, 1000}, {kVoiceParamUnisonoDelay, 0.09f, 0},
        {kVoiceParamUnisonoPan, 0.55f, 0.5}, {kVoiceParamUnisonoDetune, 0.7f, 0.007},
    };
    for (const Case& c : cases) {
        synth->getProgram()->copyDefault();
        voice(c.param).setValue(c.value);
        double got = 0;
        if (c.param == kVoiceParamUnisono) got = synth->getUnisono();
        if (c.param == kVoiceParamUnisonoDelay) got = synth->getUnisonoDelay();
        if (c.param == kVoiceParamUnisonoPan) got = synth->getUnisonoPan();
        if (c.param == kVoiceParamUnisonoDetune) got = synth->getUnisonoDetune();
        EXPECT_NEAR(got, c.expected, 1e-6) << "parameter " << c.param << " at " << c.value;
    }
}

TEST_F(SynthInstrument, AutoPlayFollowsTheArpeggiatorSwitch) {
    AudioParam& on = synth->getProgram()->group(kAutoPlayGroup).param(kArpParamOn);
    // The threshold includes 0.5, so 0.49 is off. NaN has to count as off as well.
    const std::pair<float, bool> cases[] = {{0.5f, true}, {0.49f, false}, {1.0f, true}, {NAN, false}, {0.0f, false}};
    for (auto [v, expected] : cases) {
        on.setValue(v);
        EXPECT_EQ(synth->isAutoPlay(), expected) << v;
    }
    on.setValue(0.0f);
}

// Group 2 of a new instrument is the arpeggiator's, with room for the held keys and switched off.
TEST(NewSynthInstrument, HasTheArpeggiatorGroupAndNeverPlaysByItself) {
    AudioTime clock;
    OVInstrument fresh(2, 44100.0f, 2, kChunk, 128, &clock, orvo::waveResourcePath);
    const AudioParamGroup& g = fresh.getProgram()->group(kAutoPlayGroup);
    EXPECT_TRUE(isArpeggioParamGroup(g));
    EXPECT_EQ(g.param(kArpParamOn).getDataLen(), kArpHeldKeyBlobBytes);
    EXPECT_FALSE(fresh.isAutoPlay());
}

// A key pressed through a performer sounds at its pitch in the engine's 16-bit output, and its
// release ends the voice.
TEST_F(SynthInstrument, AKeyThroughAPerformerSoundsAtItsPitchAndEnds) {
    AudioEngine engine(44100.0f, 2, kChunk, 128, 16);
    engine.setMaxVoicesActive(kVoices);
    engine.addInstrument(0, synth);
    AudioPerformer performer(&engine, synth, 0, 128);

    performer.keyOn(0, 60, 0.8f);
    std::vector<int16_t> out(kChunk * 2);
    std::vector<float> left;
    // 44100 / 256 gives 172 chunks, 44,032 frames, just under a second.
    for (int i = 0; i < 44100 / static_cast<int>(kChunk); ++i) {
        engine.calc(out.data(), kChunk, nullptr, 10);
        for (uint32_t f = 0; f < kChunk; ++f) left.push_back(out[2 * f] / 32767.0f);
    }
    // The fundamental of the second half second (after the attack): the shortest lag whose
    // autocorrelation comes within 5 % of the best one, refined between samples.
    const size_t from = left.size() / 2;
    // The last 1,000 samples are kept back so that left[i + lag] stays inside the recording at the
    // longest lag, 999.
    const size_t n = left.size() - from - 1000;
    auto corr = [&](size_t lag) {
        double r = 0.0;
        for (size_t i = from; i < from + n; ++i) r += static_cast<double>(left[i]) * left[i + lag];
        return r;
    };
    std::vector<double> r(1000, 0.0);
    double best = 0.0;
    for (size_t lag = 40; lag < r.size(); ++lag) best = std::max(best, r[lag] = corr(lag));
    // Starting at lag 40 (1,102 Hz) skips the peak around lag 0. Multiples of the period correlate
    // almost as well as the period itself, so the first strong local peak is taken, not the
    // highest one.
    size_t lag = 40;
    while (lag + 1 < r.size() && !(r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])) ++lag;
    // The vertex of the parabola through the peak and its two neighbours. Near 261.6 Hz whole lags
    // are too coarse: 168 means 262.5 Hz and 169 means 260.9 Hz.
    const double shift = 0.5 * (r[lag - 1] - r[lag + 1]) / (r[lag - 1] - 2.0 * r[lag] + r[lag + 1]);
    EXPECT_NEAR(44100.0 / (static_cast<double>(lag) + shift), 261.6, 1.0);
    float peak = 0.0f;
    for (size_t i = from; i < left.size(); ++i) peak = std::max(peak, std::fabs(left[i]));
    EXPECT_GT(peak, 0.01f);

    performer.keyOff(engine.getNow(), 60);
    // The bound of 3,445 chunks, about 20 seconds, turns an endless release into a failure instead
    // of a hang.
    for (int i = 0; i < 20 * 44100 / static_cast<int>(kChunk) && engine.countActiveVoices() > 0; ++i)
        engine.calc(out.data(), kChunk, nullptr, 10);
    EXPECT_EQ(engine.countActiveVoices(), 0) << "the release never ended";
    // The instrument is shared and outlives this local engine, so its slot is emptied before the
    // engine goes.
    engine.addInstrument(0, nullptr);
}
