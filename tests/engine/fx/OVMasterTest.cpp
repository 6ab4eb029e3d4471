// The master section: its parameter table, the order and bypasses of its stages, hostile
// values, and recovery from non-finite signals.
#include "engine/fx/OVMaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "engine/core/AudioBank.h"
#include "engine/core/AudioTime.h"
#include "engine/core/DenormalGuard.h"
#include "engine/synth/ProgramLayout.h"
#include "engine/dsp/WavePaths.h"
#include "engine/dsp/WaveTable.h"
#include "support/FxTestSupport.h"

using namespace orvo;

using namespace fxtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Two values just outside 0 to 1, one far outside, and the three non-finite ones.
const float kHostile[] = {-1.0f, 2.0f, 1e9f, kNaN, kInf, -kInf};

const std::vector<float>& triangle() {
    // Static storage keeps the table alive longer than any Chain or Stages object that reads from
    // it.
    static const std::vector<float> t = triangleTable();
    return t;
}

// A master section with the objects it depends on. The order of members matters: the master gets
// pointers to the group and the clock, so it is declared last and destroyed first.
struct Chain {
    MasterGroup m;
    AudioTime clock;
    std::unique_ptr<OVMaster> master;
    Chain() { master = std::make_unique<OVMaster>(kRate, 2, kChunk, &m.group, &clock, waveOf(triangle())); }
    void run(Stereo& s) { runChunks(*master, s, m); }
};

// Values that make every stage change the signal.
void setAudibleValues(MasterGroup& m) {
    // Gains above and below 0.5 give a mix of boosts and cuts: 0.7 is 36 * 0.7 - 18 = 7.2 dB, 0.3
    // is -7.2 dB, and 0.8 and 0.2 are plus and minus 10.8 dB. The modulation and reverb values
    // stay at their initial settings.
    m.set(kMasterParamDistortionDrive, 0.02f);
    m.set(kMasterParamDistortionDryWet, 0.5f);
    m.set(kMasterParamLowShelfGain, 0.7f);
    m.set(kMasterParamHighShelfGain, 0.3f);
    m.set(kMasterParamPeak1Gain, 0.8f);
    m.set(kMasterParamPeak2Gain, 0.2f);
    m.set(kMasterParamDelayMix, 0.5f);
    m.set(kMasterParamDelayLeft, 0.02f);
    m.set(kMasterParamDelayRight, 0.03f);
}

// The stages of a master section, built on their own and run in a given order.
struct Stages {
    Distortion distortion;
    Chorus chorus;
    Delay delay;
    Clip clip;
    EQ eq;
    Reverb reverb;
    Phaser phaser;
    Flanger flanger;
    // All eight stages read one group and one clock, as they do inside the master. The member
    // order only decides construction; the running order comes from the caller's string of
    // letters.
    explicit Stages(MasterGroup& m, const AudioTime* clock)
        : distortion(kRate, 2, &m.group, kMasterParamDistortionDrive, kMasterParamDistortionDryWet),
          chorus(kRate, 2, &m.group, kMasterParamChorusDepth, kMasterParamChorusSpeed, waveOf(triangle())),
          delay(kRate, 2, &m.group, kMasterParamDelayLeft, kMasterParamDelayRight, kMasterParamDelayFeedback,
                kMasterParamDelayXFeedback, kMasterParamDelayHiCut, kMasterParamDelayMix, kMasterParamDelaySync,
                kMasterParamDelayLeftSync, kMasterParamDelayRightSync, kMasterParamDelayDecouple, clock),
          clip(kRate, 2, &m.group),
          eq(kRate, 2, &m.group, kMasterParamLowShelfFreq, kMasterParamLowShelfGain, kMasterParamHighShelfFreq,
             kMasterParamHighShelfGain, kMasterParamPeak1Freq, kMasterParamPeak1Gain, kMasterParamPeak1Q,
             kMasterParamPeak2Freq, kMasterParamPeak2Gain, kMasterParamPeak2Q),
          reverb(kRate, 2, &m.group, kMasterParamReverbSize, kMasterParamReverbDamp, kMasterParamReverbDry,
                 kMasterParamReverbWet, kMasterParamReverbWidth, kMasterParamReverbMode),
          phaser(kRate, 2, &m.group, kMasterParamPhaserSpeed, kMasterParamPhaserFeedback, kMasterParamPhaserQ,
                 kMasterParamPhaserPhase, kMasterParamPhaserDepth, kMasterParamPhaserDryWet, waveOf(triangle())),
          flanger(kRate, 2, &m.group, kMasterParamFlangerSpeed, kMasterParamFlangerDepth, kMasterParamFlangerCenter,
                  kMasterParamFlangerFeedback, kMasterParamFlangerDryWet, kMasterParamFlangerPhase,
                  waveOf(triangle())) {}

    // Maps a letter of an order string to its stage. A string with two C's runs the same Clip
    // object twice, and any unknown letter silently selects the reverb, so a typing error in an
    // order string shows up only as a mismatch.
    AudioGenerator& byName(char c) {
        switch (c) {
            case 'D': return distortion;
            case 'P': return phaser;
            case 'F': return flanger;
            case 'H': return chorus;
            case 'C': return clip;
            case 'L': return delay;
            case 'E': return eq;
            default: return reverb;  // 'R'
        }
    }
};

}  // namespace

TEST(OVMasterParams, GroupHoldsTheTable) {
    MasterGroup m;
    const AudioParamGroup& g = m.group;
    EXPECT_STREQ(g.getName(), "OVMasterParamGroup");
    EXPECT_EQ(g.getNumParams(), 50);
    EXPECT_TRUE(g.isInitialized());

    struct Row {
        int32_t idx;
        const char* key;
        const char* label;
        // The starting value and the default are separate: DelayLeft starts at 0.15 but has the
        // default 0.
        float value, defaultValue;
        int32_t steps;
        AudioParamDisplayFunction display;
    };
    const Row rows[] = {
        {0, "MasterVolume", "Volume", 0.75f, 0.75f, 0, AudioParamDefaultDisplayFunction},
        {2, "DelayLeft", "Delay L", 0.15f, 0.0f, 0, AudioParamDefaultDisplayFunction},
        {5, "DelayXFeedback", "X-Feed", 0.25f, 0.0f, 0, AudioParamDefaultDisplayFunction},
        {7, "DelayMix", "Dry/Wet", 0.4f, 0.0f, 0, AudioParamDefaultDisplayFunction},
        {8, "DelaySync", "Sync", 0.0f, 0.0f, 2, OnOffDisplayFunction},
        {10, "DelayRightSync", "Delay R", 0.0f, 0.0f, 14, DelaySyncDisplayFunction},
        {26, "EQBypass", "Bypass", 0.0f, 0.0f, 2, OnOffDisplayFunction},
        {31, "ReverbWidth", "Width", 1.0f, 1.0f, 0, AudioParamDefaultDisplayFunction},
        {33, "ReverbBypass", "Bypass", 0.0f, 0.0f, 2, OnOffDisplayFunction},
        {34, "PFCMode", "Mode", 1.0f, 1.0f, 3, AudioParamDefaultDisplayFunction},
        {40, "FlangerDryWet", "DryWet", 1.0f, 1.0f, 0, AudioParamDefaultDisplayFunction},
        {47, "PhaserPhase", "Phase", 0.5f, 0.5f, 0, AudioParamDefaultDisplayFunction},
        {48, "", "", 0.0f, 0.0f, 0, AudioParamDefaultDisplayFunction},
        {49, "ShaperBypass", "Bypass", 0.0f, 0.0f, 2, OnOffDisplayFunction},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.idx);
        const AudioParam& p = g.param(r.idx);
        EXPECT_STREQ(p.getKey(), r.key);
        EXPECT_STREQ(p.getLabel(), r.label);
        EXPECT_EQ(p.getValue(), r.value);
        // After definition the second value follows the first, while the previous value is still
        // 0.
        EXPECT_EQ(p.getSecondValue(), r.value);
        EXPECT_EQ(p.getDefaultValue(), r.defaultValue);
        EXPECT_EQ(p.getPrevValue(), 0.0f);
        EXPECT_EQ(p.getSteps(), r.steps);
        // A parameter counts as discrete exactly when it has steps, so a step count of 0 marks a
        // continuous one.
        EXPECT_EQ(p.isDiscrete(), r.steps > 0);
        EXPECT_EQ(p.getDisplayFunction(), r.display);
    }
    // Every parameter starts changed; every key but slot 48's is unique and found again.
    std::set<std::string> keys;
    for (int32_t i = 0; i < kMasterParamCount; ++i) {
        const AudioParam& p = g.param(i);
        EXPECT_TRUE(p.isChanged()) << i;
        EXPECT_EQ(p.getValue(), masterParamSpec(i).initial) << i;
        EXPECT_EQ(p.getData(), nullptr) << i;
        // Slot 48 has an empty key, so looking it up by key is left out.
        if (i == kMasterParamReserved) continue;
        // insert reports false for a key already in the set, which exposes duplicates.
        EXPECT_TRUE(keys.insert(p.getKey()).second) << p.getKey();
        // Comparing addresses shows that the lookup ends at this very slot, not at another one
        // with equal contents.
        EXPECT_EQ(m.group.findParam(p.getKey()), &m.group.param(i)) << p.getKey();
    }
    // The rows above use plain numbers, so these two lines tie the named constants to the same
    // positions.
    EXPECT_EQ(kMasterParamEQBypass, 26);
    EXPECT_EQ(kMasterParamReverbBypass, 33);
}

TEST(OVMasterParams, ADefinedGroupIsLeftAsItIs) {
    Chain chain;
    chain.m.set(kMasterParamDelayMix, 0.9f);
    AudioTime clock;
    // The group is already defined when the second master is built on it. Defining it again would
    // put the mix back to its initial 0.4 and lose the 0.9.
    OVMaster second(kRate, 2, kChunk, &chain.m.group, &clock, waveOf(triangle()));
    EXPECT_EQ(chain.m.get(kMasterParamDelayMix), 0.9f);
}

TEST(OVMasterParams, ReservedSlotSurvivesABankRoundTrip) {
    AudioBank bank(1, 2);
    AudioParamGroup& voice = bank.program(0).group(0);
    voice.allocate(1, "OVSynthParamGroup");
    voice.param(0).define(0.5f, "Osc1Pitch", "Pitch");
    voice.setInitialized();
    AudioParamGroup& master = bank.program(0).group(kMasterGroup);
    defineOVMasterParamGroup(master);
    // The shaper bypass directly follows the slot with the empty key. If that slot were dropped or
    // misread in the text, this value would be the one to go missing.
    master.param(kMasterParamShaperBypass).setValue(1.0f);
    std::string text;
    bank.writeHeader(text);
    bank.program(0).write(text);

    // The value is changed after writing, so the 1 expected below can only come from the loaded
    // text.
    master.param(kMasterParamShaperBypass).setValue(0.0f);
    // ASSERT stops the test here, because the checks below mean nothing if the program wasn't
    // loaded.
    ASSERT_EQ(bank.loadText(text, 0), 1);
    EXPECT_EQ(master.param(kMasterParamReserved).getValue(), 0.0f);
    EXPECT_EQ(master.param(kMasterParamShaperBypass).getValue(), 1.0f);
}

TEST(OVMaster, StagesRunInOrderWithTheirBypasses) {
    struct Case {
        float shaper, pfcBypass, pfcMode, eq, reverb;
        const char* order;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, "DHCLERC"},     // the initial program: chorus
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, "DPCLERC"},     // phaser
        {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, "DFCLERC"},     // flanger
        {0.4999f, 0.4999f, 1.0f, 0.4999f, 0.4999f, "DHCLERC"},  // just below the switch point: on
        {0.5f, 0.0f, 1.0f, 0.0f, 0.0f, "HCLERC"},      // 0.5 itself is off
        {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, "DCLERC"},
        {0.0f, 0.0f, 1.0f, 0.5f, 0.0f, "DHCLRC"},
        {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, "DHCLEC"},
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, "CLC"},          // the delay and both clips always run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Chain chain;
        // The reference stages share the chain's group and clock, so both sides see the same
        // values, flags and time.
        Stages ref(chain.m, &chain.clock);
        setAudibleValues(chain.m);
        chain.m.set(kMasterParamShaperBypass, c.shaper);
        chain.m.set(kMasterParamPFCBypass, c.pfcBypass);
        chain.m.set(kMasterParamPFCMode, c.pfcMode);
        chain.m.set(kMasterParamEQBypass, c.eq);
        chain.m.set(kMasterParamReverbBypass, c.reverb);
        const Stereo in = noise(8 * kChunk, 0.7f);
        Stereo got = in, expected = in;
        // Both read the same group; its flags are cleared only after the second has run.
        alignas(16) float a[2 * kChunk], b[2 * kChunk];
        for (size_t at = 0; at < in.size(); at += kChunk) {
            toBlocks(in, at, kChunk, a);
            toBlocks(in, at, kChunk, b);
            chain.master->calc(a, kChunk, 10);
            {
                // The master switches to flushing denormals while it renders. The reference has to
                // run in the same mode, or tiny values in its feedback paths could differ and
                // break the exact comparison.
                const ScopedFlushDenormals flush;
                // Each letter runs one stage in place on the same buffer, so the string order is
                // the signal order.
                for (const char* o = c.order; *o; ++o) ref.byName(*o).calc(b, kChunk, 10);
            }
            fromBlocks(a, kChunk, got, at);
            fromBlocks(b, kChunk, expected, at);
            chain.m.endChunk();
        }
        // Equality is exact: the same stages in the same order perform the same arithmetic, and a
        // swapped or extra stage would show.
        EXPECT_EQ(got.left, expected.left);
        EXPECT_EQ(got.right, expected.right);
        // Without this check, two sides that both left the signal alone would pass as well.
        EXPECT_NE(got.left, in.left);
    }
}

TEST(OVMaster, AllBypassedWithoutDelayMixIsTheClipTwice) {
    Chain chain;
    for (int32_t idx : {kMasterParamShaperBypass, kMasterParamPFCBypass, kMasterParamEQBypass,
                        kMasterParamReverbBypass})
        chain.m.set(idx, 1.0f);
    // At mix 0 the delay still runs but must hand on its input unchanged, which leaves just the
    // two clips.
    chain.m.set(kMasterParamDelayMix, 0.0f);
    // Noise up to 1.5 goes beyond full scale, so the clip has peaks to work on.
    const Stereo in = noise(4 * kChunk, 1.5f);
    Stereo out = in;
    chain.run(out);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out.left[i], Clip::shape(Clip::shape(in.left[i]))) << i;
        EXPECT_EQ(out.right[i], Clip::shape(Clip::shape(in.right[i]))) << i;
    }
}

TEST(OVMaster, ChunksShorterThanABlockPassUnchanged) {
    Chain chain;
    setAudibleValues(chain.m);
    for (uint32_t frames : {0u, 1u, 3u}) {
        // Eight floats are four frames of two channels, one block. Every value is nonzero, so a
        // stage that wrote silence would be noticed.
        alignas(16) float buf[8] = {0.9f, -0.9f, 0.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f};
        float copy[8];
        std::memcpy(copy, buf, sizeof buf);
        chain.master->calc(buf, frames, 10);
        // The whole buffer is compared bit for bit, including the floats beyond the requested
        // frames.
        EXPECT_EQ(std::memcmp(buf, copy, sizeof buf), 0) << frames;
    }
}

TEST(OVMaster, ModulationModesResumeWhereTheyStopped) {
    struct Case {
        float value;
        OVMaster::ModulationMode mode;
    };
    const Case cases[] = {
        {0.0f, OVMaster::ModulationMode::kPhaser},  {0.49f, OVMaster::ModulationMode::kPhaser},
        {0.5f, OVMaster::ModulationMode::kFlanger}, {0.99f, OVMaster::ModulationMode::kFlanger},
        {1.0f, OVMaster::ModulationMode::kChorus},  {2.0f, OVMaster::ModulationMode::kChorus},
        {kNaN, OVMaster::ModulationMode::kPhaser},  {-kInf, OVMaster::ModulationMode::kPhaser},
    };
    // The ranges are below 0.5, from 0.5 to below 1, and 1 or above. NaN and negative values end
    // up in the first, so every input selects a mode.
    for (const Case& c : cases) EXPECT_EQ(OVMaster::modulationMode(c.value), c.mode) << c.value;

    Chain chain;
    Stereo s = noise(4 * kChunk, 0.5f);
    // The mode is chosen before the first chunk, so the chorus can't have moved when its phase is
    // read below.
    chain.m.set(kMasterParamPFCMode, 0.0f);
    chain.run(s);
    const float phaserLeft = chain.master->getPhaser().leftPhase();
    const float chorusLeft = chain.master->getChorus().leftPhase();
    EXPECT_GT(phaserLeft, 0.0f);
    EXPECT_EQ(chorusLeft, 0.0f);
    chain.m.set(kMasterParamPFCMode, 1.0f);
    chain.run(s);
    // Exact equality is right here: a stage that isn't selected isn't run, so its oscillator must
    // not move at all.
    EXPECT_EQ(chain.master->getPhaser().leftPhase(), phaserLeft);  // stood still
    EXPECT_GT(chain.master->getChorus().leftPhase(), 0.0f);
    chain.m.set(kMasterParamPFCMode, 0.0f);
    chain.run(s);
    EXPECT_NE(chain.master->getPhaser().leftPhase(), phaserLeft);  // went on from there
    EXPECT_EQ(chain.master->getFlanger().leftPhase(), 0.0f);        // never chosen
}

TEST(OVMaster, EqualiserChangedWhileBypassedIsHeardWhenItReturns) {
    Chain chain;
    Stereo s = noise(2 * kChunk, 0.1f);
    // This run uses up the design made on the first chunk, so a later design can't be mistaken for
    // it.
    chain.run(s);
    chain.m.set(kMasterParamEQBypass, 1.0f);
    chain.run(s);
    // A program loaded while the equaliser is off: its flags are cleared before it returns.
    chain.m.set(kMasterParamLowShelfGain, 1.0f);
    // The equaliser is skipped in this run, yet the end of each chunk clears the changed flag of
    // the gain. The flag alone can no longer tell the equaliser about the new value.
    chain.run(s);
    chain.m.set(kMasterParamEQBypass, 0.0f);
    // When the bypass opens, the master has to have the bands designed again from the stored
    // values.
    chain.run(s);
    SecondOrderBase expected;
    // The frequency is read from the group, so the reference holds whatever the initial value is.
    // The stored gain of 1 is 18 dB.
    expected.setLowShelf(EQ::shelfFrequency(chain.m.get(kMasterParamLowShelfFreq)), 18.0f);
    EXPECT_EQ(chain.master->getEQ().lowShelf().b0, expected.b0);
    EXPECT_EQ(chain.master->getEQ().lowShelf().c1, expected.c1);
}

TEST(OVMaster, HostileValuesOfEveryParameterGiveFiniteOutput) {
    for (int32_t idx = 0; idx < kMasterParamCount; ++idx) {
        for (float mode : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "parameter " << idx << " mode " << mode);
            Chain chain;
            // The mode is set before the tested value, so when idx is the mode parameter itself,
            // the hostile value wins.
            chain.m.set(kMasterParamPFCMode, mode);
            // The comparison converts to 1 or 0. Sync is switched on for the indices from the left
            // sync to the decouple setting, so that they are tried with the synced delay in use.
            chain.m.set(kMasterParamDelaySync, idx >= kMasterParamDelayLeftSync && idx <= kMasterParamDelayDecouple);
            // The six values run one after another through the same chain, so each also meets the
            // history left by the one before.
            for (float v : kHostile) {
                chain.m.set(idx, v);
                Stereo s = noise(4 * kChunk, 0.9f);
                chain.run(s);
                EXPECT_TRUE(allFinite(s)) << "value " << v;
            }
        }
    }
}

TEST(OVMaster, EveryParameterHostileAtOnceGivesFiniteOutput) {
    // A fixed seed makes the same combinations appear in every run, so a failing round can be
    // repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Chain chain;
        chain.clock.samplesPerStep = (round % 2) ? 1e30f : kNaN;  // a clock gone wrong as well
        for (int32_t idx = 0; idx < kMasterParamCount; ++idx)
            chain.m.set(idx, kHostile[rng() % std::size(kHostile)]);
        // The random values may have bypassed any stage. Clearing the four bypasses afterwards
        // makes sure that every stage really runs.
        for (int32_t bypass : {kMasterParamShaperBypass, kMasterParamPFCBypass, kMasterParamEQBypass,
                               kMasterParamReverbBypass})
            chain.m.set(bypass, 0.0f);
        // The rounds go through 0, 0.5 and 1, so phaser, flanger and chorus take turns. This also
        // has to come after the random fill, which would overwrite it.
        chain.m.set(kMasterParamPFCMode, static_cast<float>(round % 3) * 0.5f);
        Stereo s = noise(40 * kChunk, 0.9f);
        chain.run(s);
        EXPECT_TRUE(allFinite(s));
    }
}

TEST(OVMaster, FullFeedbackOverAMinuteStaysFiniteAndRecovers) {
    Chain chain;
    chain.m.set(kMasterParamDelayFeedback, 1.0f);
    chain.m.set(kMasterParamDelayXFeedback, 1.0f);
    chain.m.set(kMasterParamDelayMix, 0.5f);
    // Sixty seconds, 2,646,000 frames, a whole number of four-frame blocks.
    Stereo s = noise(60 * 44100 / 4 * 4, 0.5f);
    chain.run(s);
    EXPECT_TRUE(allFinite(s));

    // Lowering both feedback amounts lets the stored signal die away. The chain is kept as it is,
    // so the delay line still holds the loud minute.
    chain.m.set(kMasterParamDelayFeedback, 0.35f);
    chain.m.set(kMasterParamDelayXFeedback, 0.25f);
    Stereo quiet(12 * 44100);
    chain.run(quiet);
    EXPECT_TRUE(allFinite(quiet));
    // Only the last of the twelve silent seconds is judged. The tail has eleven seconds to fall
    // below 0.001, which is -60 dB.
    EXPECT_LT(std::max(peak(quiet.left, 11 * 44100), peak(quiet.right, 11 * 44100)), 1e-3f);
}

TEST(OVMaster, NonFiniteChunkIsGoneInTheNext) {
    for (float bad : {kNaN, kInf, -kInf}) {
        for (float mode : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << bad << " in mode " << mode);
            Chain chain;
            setAudibleValues(chain.m);
            chain.m.set(kMasterParamPFCMode, mode);
            // Normal signal fills the delay lines and filter histories first, so the bad samples
            // hit a chain in full use.
            Stereo before = noise(8 * kChunk, 0.5f);
            chain.run(before);
            Stereo hit = noise(kChunk, 0.5f, 2);
            // One bad sample per channel, at different positions inside the same chunk.
            hit.left[17] = bad;
            hit.right[200] = bad;
            chain.run(hit);
            EXPECT_TRUE(allFinite(hit));
            Stereo after = noise(8 * kChunk, 0.5f, 3);
            chain.run(after);
            EXPECT_TRUE(allFinite(after));
            // Finite output alone could also be silence. The level has to show that the signal is
            // passing again, and the peak limit below that no history has blown up.
            EXPECT_GT(rms(after.left, 0, after.size()), 0.05);
            EXPECT_LT(peak(after.left), 2.0f);
        }
    }
}

TEST(OVMaster, EveryStageRecoversFromANonFiniteChunk) {
    // The clip is not in the list. The other seven are tested alone, so no neighbouring stage can
    // hide a bad value that one of them lets through.
    for (char name : std::string("DPFHLER")) {
        for (float bad : {kNaN, kInf}) {
            SCOPED_TRACE(testing::Message() << name << " " << bad);
            MasterGroup m;
            AudioTime clock;
            // The values are set before the stage processes anything, so its first chunk already
            // uses them.
            setAudibleValues(m);
            Stages st(m, &clock);
            AudioGenerator& stage = st.byName(name);
            Stereo hit = noise(kChunk, 0.5f);
            hit.left[40] = bad;
            runChunks(stage, hit, m);
            // Sixteen clean chunks follow, so bad values kept in a delay line have time to come
            // out again.
            Stereo after = noise(16 * kChunk, 0.5f, 4);
            runChunks(stage, after, m);
            EXPECT_TRUE(allFinite(hit));
            EXPECT_TRUE(allFinite(after));
            EXPECT_GT(rms(after.left, 0, after.size()), 0.01);
        }
    }
}

TEST(OVMaster, FlushesDenormalsOnlyWhileItRenders) {
    // volatile makes each product below be computed at run time in the mode then active; otherwise
    // it could be worked out in advance. The product is about 1e-40, too small for a normal float
    // but still above zero as a denormal.
    volatile float tiny = 1e-38f;  // the smallest normal floats are about 1.2e-38
    const float before = tiny * 0.01f;
    EXPECT_NE(before, 0.0f);  // a denormal, as the caller's mode allows
    {
        const ScopedFlushDenormals flush;
        // The same product becomes 0 here, which shows that the guard changes the mode of the
        // running thread.
        const float inside = tiny * 0.01f;
        EXPECT_EQ(inside, 0.0f);
    }
    EXPECT_EQ(tiny * 0.01f, before);  // the caller's mode is back

    Chain chain;
    Stereo s = noise(kChunk, 0.5f);
    chain.run(s);
    // The master must put the mode back before calc returns, or the host's own arithmetic would
    // change.
    EXPECT_EQ(tiny * 0.01f, before);
}

TEST(OVMaster, RunsOnTheInstrumentsModulationWave) {
    WaveTable wave(OVWaveCount, 1, OVSubTabLength, orvo::waveResourcePath);
    // The wave is chosen and declared before the master that reads it, so it also outlives the
    // master.
    wave.selectWave(2);
    MasterGroup m;
    AudioTime clock;
    // Mode 0.5 selects the flanger, whose phase is the one read at the end.
    m.set(kMasterParamPFCMode, 0.5f);
    OVMaster master(kRate, 2, kChunk, &m.group, &clock, &wave);
    Stereo s = noise(16 * kChunk, 0.5f);
    runChunks(master, s, m);
    EXPECT_TRUE(allFinite(s));
    // A phase above 0 shows that the flanger really ran, so the finite output doesn't come from a
    // stage left out.
    EXPECT_GT(master.getFlanger().leftPhase(), 0.0f);
}
