// The reverb: the model's initial settings, the stage's mapping, freeze, width and the dry path.
#include "engine/fx/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/FxTestSupport.h"

using namespace orvo;

using namespace fxtest;

namespace {

// The six parameter ids tell the stage which of the group's parameters drive it. The stage keeps a
// pointer into m.group, so m has to outlive the returned reverb.
std::unique_ptr<Reverb> makeReverb(MasterGroup& m) {
    return std::make_unique<Reverb>(kRate, 2, &m.group, kMasterParamReverbSize, kMasterParamReverbDamp,
                                    kMasterParamReverbDry, kMasterParamReverbWet, kMasterParamReverbWidth,
                                    kMasterParamReverbMode);
}

// Fills all frames with noise first and then zeroes both channels from index burst on, so a burst
// of at least total frames would leave no silence.
Stereo burstThenSilence(size_t burst, size_t total) {
    Stereo s = noise(total, 0.5f);
    for (size_t i = burst; i < total; ++i) s.left[i] = s.right[i] = 0.0f;
    return s;
}

}  // namespace

TEST(Reverb, ModelStartsWithItsPublishedSettings) {
    auto model = std::make_unique<freeverb::revmodel>();
    EXPECT_FLOAT_EQ(model->getwet() * freeverb::kScaleWet, 1.0f);
    EXPECT_FLOAT_EQ(model->getroomsizeinuse(), 0.84f);
    EXPECT_FLOAT_EQ(model->getdrygain(), 0.0f);
    EXPECT_FLOAT_EQ(model->getdampinuse(), 0.2f);
    EXPECT_FLOAT_EQ(model->getwidth(), 1.0f);
    EXPECT_FLOAT_EQ(model->getmode(), 0.0f);
    EXPECT_FLOAT_EQ(model->getgain(), 0.015f);
}

TEST(Reverb, InitialMasterValuesMapOntoTheModel) {
    MasterGroup m;
    auto reverb = makeReverb(m);
    Stereo s(kChunk);
    // The model is read only after a chunk has run, because the parameters reach it through the
    // stage's processing.
    runChunks(*reverb, s, m);
    const freeverb::revmodel& model = reverb->getModel();
    EXPECT_FLOAT_EQ(model.getroomsizeinuse(), 0.84f);
    EXPECT_FLOAT_EQ(model.getdampinuse(), 0.2f);
    EXPECT_FLOAT_EQ(model.getdrygain(), 0.72f);  // dry 0.6 squared, times 2
    EXPECT_FLOAT_EQ(model.getwet1(), 0.27f);      // wet 0.3 squared, times 3
    // At full width each output takes only its own tail, so the gain for the opposite tail is 0.
    EXPECT_FLOAT_EQ(model.getwet2(), 0.0f);
}

TEST(Reverb, FirstRunHandsOnEverySettingEvenWithoutChangedFlags) {
    // A reverb switched on after the group's flags were cleared still passes its dry signal in
    // its very first chunk; with wet 0 and dry 0.7071 (dry gain 1) it is the identity.
    MasterGroup m;
    m.set(kMasterParamReverbWet, 0.0f);
    m.set(kMasterParamReverbDry, 0.70710678f);
    // Has to come after the two set calls and before the reverb is built: the new stage then finds
    // the values but no flag telling it that they changed.
    m.endChunk();
    auto reverb = makeReverb(m);
    const Stereo in = noise(4 * kChunk, 0.5f);
    Stereo out = in;
    runChunks(*reverb, out, m);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(out.left[i], in.left[i], 1e-5f) << i;
        EXPECT_NEAR(out.right[i], in.right[i], 1e-5f) << i;
    }
}

TEST(Reverb, FreezeHoldsTheTailAndShutsTheInputOut) {
    MasterGroup m;
    m.set(kMasterParamReverbDry, 0.0f);
    m.set(kMasterParamReverbWet, 1.0f);
    auto held = makeReverb(m);
    auto fed = makeReverb(m);
    // 22050 is not a multiple of 4. The two silent frames bring the length to 22052, which is 5513
    // whole blocks of four.
    Stereo a = burstThenSilence(22050, 22052);
    Stereo b = a;
    runChunks(*held, a, m);
    // Both reverbs get the same samples and so reach the same internal state. The exact comparison
    // of the frozen tails below depends on that.
    runChunks(*fed, b, m);

    m.set(kMasterParamReverbMode, 1.0f);
    Stereo silence(3 * 44100);
    Stereo loud = noise(3 * 44100, 0.9f, 7);
    runChunks(*held, silence, m);
    runChunks(*fed, loud, m);
    // New input is not heard in the tail: both outputs are the same held tail...
    EXPECT_EQ(silence.left, loud.left);
    EXPECT_EQ(silence.right, loud.right);
    // ...which does not decay.
    const double first = rms(silence.left, 0, 44100);
    const double third = rms(silence.left, 2 * 44100, 3 * 44100);
    // Guards the ratio below: two silent windows would say nothing about decay, and a zero here
    // would be a divisor.
    EXPECT_GT(first, 1e-3);
    // Half a decibel allows the level to move by about 6 percent between the first and the third
    // second.
    EXPECT_NEAR(dB(third / first), 0.0, 0.5);

    // The dry signal still passes while frozen.
    m.set(kMasterParamReverbDry, 0.70710678f);
    m.set(kMasterParamReverbWet, 0.0f);
    const Stereo in = noise(kChunk, 0.5f, 9);
    Stereo out = in;
    runChunks(*held, out, m);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out.left[i], in.left[i], 1e-5f);
}

TEST(Reverb, TailDecaysWithoutFreeze) {
    MasterGroup m;
    m.set(kMasterParamReverbDry, 0.0f);
    auto reverb = makeReverb(m);
    Stereo s = burstThenSilence(4410, 8 * 44100);
    runChunks(*reverb, s, m);
    // Starts where the burst ends. With dry at 0 the window would hold only tail anyway, but this
    // also keeps the tail's build-up out of it.
    const double early = rms(s.left, 4410, 44100);
    const double late = rms(s.left, 7 * 44100, 8 * 44100);
    // The eighth second has to be below a thousandth of the early level.
    EXPECT_LT(dB(late / early), -60.0);
}

TEST(Reverb, WidthZeroMixesBothTailsEquallyIntoBothOutputs) {
    MasterGroup m;
    m.set(kMasterParamReverbWidth, 0.0f);
    // The dry signal would add each side's own input and break the exact left and right match.
    m.set(kMasterParamReverbDry, 0.0f);
    auto reverb = makeReverb(m);
    Stereo s = noise(44100 / 4 * 4, 0.5f);
    runChunks(*reverb, s, m);
    EXPECT_FLOAT_EQ(reverb->getModel().getwet1(), reverb->getModel().getwet2());
    // Exact equality holds because both outputs sum the same two products, and swapping the
    // operands of a float addition does not change the result.
    EXPECT_EQ(s.left, s.right);
    EXPECT_GT(rms(s.left, 0, s.size()), 1e-3);

    // At full width the two tails differ.
    m.set(kMasterParamReverbWidth, 1.0f);
    Stereo t = noise(44100 / 4 * 4, 0.5f);
    runChunks(*reverb, t, m);
    EXPECT_NE(t.left, t.right);
}

TEST(Reverb, ModelGivesTheSameSamplesWhateverItsCallPattern) {
    // Blocks in place, one call per 4-frame block, and one call over interleaved frames.
    auto blocks = std::make_unique<freeverb::revmodel>();
    auto perBlock = std::make_unique<freeverb::revmodel>();
    auto interleaved = std::make_unique<freeverb::revmodel>();
    for (freeverb::revmodel* m : {blocks.get(), perBlock.get(), interleaved.get()}) {
        // Dry 0.3 and a width strictly between 0 and 1 keep the dry gain and both wet gains above
        // zero, so each mixing term takes part in the comparison.
        m->setdry(0.3f);
        m->setwidth(0.4f);
    }
    const Stereo in = noise(3000 * 4, 0.8f);
    std::vector<float> a(in.size() * 2), b(in.size() * 2), c(in.size() * 2);
    toBlocks(in, 0, static_cast<uint32_t>(in.size()), a.data());
    // Copied before processing, because processBlocks overwrites a in place.
    b = a;
    for (size_t i = 0; i < in.size(); ++i) {
        c[2 * i] = in.left[i];
        c[2 * i + 1] = in.right[i];
    }
    // The count is in blocks of four frames: 12000 frames make 3000.
    blocks->processBlocks(a.data(), static_cast<int32_t>(in.size() / 4));
    for (size_t blk = 0; blk < in.size() / 4; ++blk) {
        float* p = b.data() + blk * 8;
        // A block is 8 floats, four left and then four right, hence the right channel at p + 4 and
        // a sample step of 1. The interleaved call below uses an offset of 1 and a step of 2.
        perBlock->processreplace(p, p + 4, p, p + 4, 4, 1);
    }
    interleaved->processreplace(c.data(), c.data() + 1, c.data(), c.data() + 1, static_cast<int32_t>(in.size()), 2);
    EXPECT_EQ(a, b);
    Stereo fromInterleaved(in.size()), outBlocks(in.size());
    // The block and interleaved layouts cannot be compared float by float, so both are split into
    // plain left and right channels first.
    fromBlocks(a.data(), static_cast<uint32_t>(in.size()), outBlocks, 0);
    for (size_t i = 0; i < in.size(); ++i) {
        fromInterleaved.left[i] = c[2 * i];
        fromInterleaved.right[i] = c[2 * i + 1];
    }
    EXPECT_EQ(outBlocks.left, fromInterleaved.left);
    EXPECT_EQ(outBlocks.right, fromInterleaved.right);
}

TEST(Reverb, RefusesRatesAndChannelCountsItsTuningsDoNotFit) {
    MasterGroup m;
    // Each death test runs its constructor in a child process and matches the message on stderr.
    // Each call breaks one condition only: first the rate with two channels, then the channel
    // count at 44100.
    EXPECT_DEATH(Reverb(48000.0f, 2, &m.group, 27, 28, 29, 30, 31, 32), "sampleRate == 44100.0f");
    EXPECT_DEATH(Reverb(44100.0f, 1, &m.group, 27, 28, 29, 30, 31, 32), "channels == 2");
}
