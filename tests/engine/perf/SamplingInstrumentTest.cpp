// The sample player: its groups and slots, one-shot and looped playback with the loop fades,
// a range that moves under a playing voice, volume, release length, voices that overlap.
#include "engine/perf/SamplingInstrument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/AudioEngine.h"
#include "engine/core/AudioParam.h"
#include "engine/core/AudioProgram.h"
#include "engine/core/AudioTime.h"

using namespace orvo;

namespace {

// The largest block a voice is asked for at once. It is also the block size handed to the
// instruments and the engine, and rendered buffers hold 2 * kChunk floats, so the three have to
// change together.
constexpr uint32_t kChunk = 256;
constexpr float kLoopOn = 1.0f / 9.0f;  // the host's value of the "Sample" parameter for loop mode

// Sample n of channel c of a stereo buffer in the engine's block layout.
float frameAt(const std::vector<float>& buffer, size_t n, int c) { return buffer[(n / 4) * 8 + c * 4 + n % 4]; }

// Interleaved stereo frames: left f(n), right f(n) / 2.
std::vector<float> stereo(int64_t frames, const std::function<float(int64_t)>& f) {
    // Source data is interleaved, unlike the rendered buffer that frameAt() reads: frame 3 sits at
    // indices 6 and 7 here, but at 3 and 7 there.
    std::vector<float> d(static_cast<size_t>(2 * frames));
    for (int64_t n = 0; n < frames; ++n) {
        d[static_cast<size_t>(2 * n)] = f(n);
        d[static_cast<size_t>(2 * n + 1)] = 0.5f * f(n);
    }
    return d;
}

// Drives voice 0 directly, without an engine: play() fills a slot and starts the note, render()
// pulls frames from the voice. Google Test builds a new fixture for each test, so slots,
// parameters and voices start from their defaults.
class SamplerTest : public ::testing::Test {
protected:
    // The downcast is unchecked; it relies on the instrument's generators being SamplingSynth
    // objects.
    SamplingSynth& voice(int32_t i = 0) { return static_cast<SamplingSynth&>(*inst.getGenerator(i)); }
    AudioParam& voiceParam(int32_t idx) { return inst.getProgram()->group(0).param(idx); }
    void setLoop(bool on) { voiceParam(kSamplingParamSample).setValue(on ? kLoopOn : 0.0f); }

    // The slot is filled before init(), which stops the program on a slot without data. A test
    // that wants a narrower range sets it after play() and calls init() again, so that the note
    // starts at the new start.
    void play(const std::vector<float>& data, int32_t key = 0) {
        // The same modulo the voice applies to its key, so key 101 fills and plays slot 1. The
        // vector holds two floats per frame, hence half its size as the length.
        inst.getSample(key % 100).fill(data.data(), 2, static_cast<int64_t>(data.size() / 2));
        voice().init(440.0f, key, 0.0f, -1, 1.0f, 0.5f, 0);
    }

    // Renders frames frames (in chunks of at most 256) into a zeroed buffer and returns the left
    // channel; checks that the right channel is half the left, as the data has it.
    std::vector<float> render(int64_t frames, bool noteOn = true) {
        std::vector<float> left;
        std::vector<float> buffer(2 * kChunk);
        while (frames > 0) {
            // The last chunk may be shorter: 600 frames are rendered as 256, 256 and 88.
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(frames, kChunk));
            // Voices add onto what the buffer holds, so the previous chunk would leak into this
            // one without the clearing.
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            // calcOff() is the render call for a voice in its release; callers pass noteOn = false
            // after startOffPhase().
            noteOn ? voice().calc(buffer.data(), n, 10) : voice().calcOff(buffer.data(), n, 10);
            for (size_t k = 0; k < n; ++k) {
                left.push_back(frameAt(buffer, k, 0));
                // An exact comparison works because halving a float only changes its exponent:
                // both channels round alike through the same gains and sums.
                if (frameAt(buffer, k, 1) != 0.5f * frameAt(buffer, k, 0)) {
                    ADD_FAILURE() << "channel 1 differs at frame " << left.size() - 1;
                    // ADD_FAILURE() does not leave the function, so the return keeps one mismatch
                    // from being reported again for every later frame.
                    return left;
                }
            }
            frames -= n;
        }
        return left;
    }

    // Declared before inst, which receives its address: members are built in this order and
    // destroyed in reverse, so the clock outlives the instrument.
    AudioTime clock;
    SamplingInstrument inst{3, 44100.0f, 2, kChunk, nullptr, &clock};
};

// Construction --------------------------------------------------------------------------------

TEST_F(SamplerTest, ProgramGroupsSlotsAndAnswers) {
    AudioProgram& prg = *inst.getProgram();
    ASSERT_EQ(prg.getNumParamGroups(), 3);
    const struct {
        int32_t group, idx;
        const char* key;
        const char* label;
        float value;
    } params[] = {
        {0, 0, "Sample", "Sample", 0.0f},         {0, 1, "SiEnv1Attack", "Attack", 0.0f},
        {0, 2, "SiEnv1Decay", "Decay", 0.0f},     {0, 3, "SiEnv1Sustain", "Sustain", 1.0f},
        {0, 4, "SiEnv1Release", "Release", 0.45f}, {1, 0, "SamplingMasterVolume", "Volume", 1.0f},
    };
    EXPECT_STREQ(prg.group(0).getName(), "SamplingSynthParamGroup");
    EXPECT_STREQ(prg.group(1).getName(), "SamplingMasterParamGroup");
    EXPECT_EQ(prg.group(0).getNumParams(), 5);
    EXPECT_EQ(prg.group(1).getNumParams(), 1);
    for (const auto& p : params) {
        const AudioParam& ap = prg.group(p.group).param(p.idx);
        SCOPED_TRACE(p.key);
        EXPECT_STREQ(ap.getKey(), p.key);
        EXPECT_STREQ(ap.getLabel(), p.label);
        EXPECT_FLOAT_EQ(ap.getValue(), p.value);
        EXPECT_FLOAT_EQ(ap.getDefaultValue(), p.value);
        EXPECT_FALSE(ap.isDiscrete());
    }
    // Without an initialiser the auto-play group is empty and nothing plays by itself.
    EXPECT_EQ(prg.group(2).getNumParams(), 0);
    EXPECT_FALSE(inst.isAutoPlay());
    EXPECT_EQ(inst.getLoad(), 0.0f);
    EXPECT_EQ(inst.getBank()->getNumPrograms(), 1);
    EXPECT_EQ(inst.getGeneratorCount(), 3);
    EXPECT_NE(inst.getMaster(), nullptr);
    // The first, a middle and the last of the 100 slots.
    for (int32_t i : {0, 50, 99}) {
        const Sample& s = inst.getSample(i);
        EXPECT_EQ(s.getData(), nullptr);
        EXPECT_EQ(s.getChannels(), 2);
        EXPECT_EQ(s.getLength(), 0);
        EXPECT_EQ(s.getLoopTail(), 2000);
        EXPECT_EQ(s.getLoopFadeIn(), 200);
    }
    // Every voice shares group 0.
    EXPECT_EQ(voice(0).paramGroup, &prg.group(0));
    EXPECT_EQ(voice(2).paramGroup, &prg.group(0));
}

TEST_F(SamplerTest, AnAutoPlayInitialiserBuildsGroupTwo) {
    static int calls = 0;
    // Static storage lets the lambda count without a capture; the reset keeps the count right when
    // the test is run repeatedly in one process.
    calls = 0;
    const auto init = [](AudioParamGroup* g) {
        ++calls;
        g->allocate(2, "ClickParamGroup");
        g->param(0).define(0.2857143f, "ClickBpm", "ClickBpm", 281);
        g->param(1).define(0.0f, "ClickPattern", "ClickPattern", 6);
    };
    SamplingInstrument click(2, 44100.0f, 2, kChunk, init, &clock);
    // One call, although there are two voices and the group is also reached through the bank
    // below.
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(click.getProgram()->group(2).getName(), "ClickParamGroup");
    EXPECT_EQ(click.getProgram()->group(2).getNumParams(), 2);
    EXPECT_EQ(click.getBank()->program(0).group(2).getNumParams(), 2);
}

// Playback ----------------------------------------------------------------------------------------

TEST_F(SamplerTest, OneShotShorterThanAChunkPlaysOnceThenSilenceUntilReleased) {
    // Starts at 0.01 rather than 0, so a lost or shifted first frame cannot pass for silence.
    const auto ramp = [](int64_t n) { return 0.01f * static_cast<float>(n + 1); };
    const std::vector<float> data = stereo(100, ramp);
    play(data);
    const std::vector<float> left = render(2 * kChunk);
    for (size_t n = 0; n < left.size(); ++n) ASSERT_FLOAT_EQ(left[n], n < 100 ? ramp(n) : 0.0f) << n;
    // Running out of data does not end a one-shot: the voice stays busy, with its position resting
    // at the end, until it is released.
    EXPECT_TRUE(voice().isBusy());
    EXPECT_EQ(voice().getPlayPosition(), 100);

    // Released: the voice finishes once its release has run (release 0 is one step).
    voiceParam(kSamplingParamRelease).setValue(0.0f);
    play(data);
    render(kChunk);
    voice().startOffPhase();
    // startOffPhase() does not finish the voice by itself; the release advances as frames are
    // rendered, and four frames make one step.
    EXPECT_FALSE(voice().offPhaseFinished());
    render(4, false);
    EXPECT_TRUE(voice().offPhaseFinished());
}

TEST_F(SamplerTest, EmptyRangeRendersSilenceWithTheEnvelopeRunning) {
    const std::vector<float> data = stereo(1000, [](int64_t) { return 0.5f; });
    play(data);
    inst.getSample(0).setStartEnd(500, 500);
    // play() has already started the note on the full range, so a second init() is needed to begin
    // at 500.
    voice().init(440.0f, 0, 0.0f, -1, 1.0f, 0.5f, 0);
    const std::vector<float> left = render(kChunk);
    EXPECT_EQ(*std::max_element(left.begin(), left.end()), 0.0f);
    EXPECT_EQ(*std::min_element(left.begin(), left.end()), 0.0f);
    // 256 frames / 4 = 64 steps. With attack 0 the count runs on below zero, which shows that the
    // envelope advanced although no sample was read.
    EXPECT_EQ(voice().getEnvelope().getAttackCount(), -64);  // one step per 4 frames
    EXPECT_FLOAT_EQ(voice().getEnvelope().output, 1.0f);
    EXPECT_EQ(voice().getPlayPosition(), 500);
}

TEST_F(SamplerTest, KeySelectsItsSlotModuloOneHundred) {
    const std::vector<float> data = stereo(1000, [](int64_t) { return 0.3f; });
    // Only slot 1 is filled, so a key mapped to another slot would fail the data check in init().
    inst.getSample(1).fill(data.data(), 2, 1000);
    voice().init(440.0f, 101, 0.0f, -1, 1.0f, 0.5f, 0);
    EXPECT_EQ(voice().getSample(), &inst.getSample(1));
    EXPECT_FLOAT_EQ(render(4)[0], 0.3f);
}

// Loops -------------------------------------------------------------------------------------------

TEST_F(SamplerTest, FadeLengthsOfALoopPass) {
    // A length that is not below the loop length becomes half the loop: for a loop of 300 the tail
    // of 2000 becomes 150 while the fade-in of 200 stays; for a loop of 200 both become 100. The
    // tail is also limited to the frames after the end.
    const struct {
        int64_t loop, after;
        int64_t fadeIn, tail;
    } cases[] = {
        {300, 10000, 200, 150},   // the fade-in stays 200 frames: it is below the loop length
        {300, 40, 200, 40},       // the tail reads only frames that exist after the end
        {5000, 10000, 200, 2000}, {5000, 0, 200, 0},  // end at the last frame: no tail
        {400, 10000, 200, 200},   {200, 10000, 100, 100}, {2000, 10000, 200, 1000},
        {150, 10000, 75, 75},     {1, 10000, 0, 0},
    };
    for (const auto& c : cases) {
        const LoopFades f = loopFadeLengths(Sample::kLoopFadeIn, Sample::kLoopTail, c.loop, c.after);
        EXPECT_EQ(f.fadeIn, c.fadeIn) << c.loop << " / " << c.after;
        EXPECT_EQ(f.tail, c.tail) << c.loop << " / " << c.after;
    }
}

TEST_F(SamplerTest, EveryLoopPassFadesInAndLaterPassesCrossfadeTheTail) {
    const struct {
        int64_t start, end, length;
        int64_t fadeIn, tail;
    } cases[] = {
        {1000, 1300, 2300, 200, 150},
        {1000, 1300, 1340, 200, 40},
        {0, 3000, 4500, 200, 1500},
        {100, 600, 600, 200, 0},  // the end is the last frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " of " + std::to_string(c.length));
        const std::vector<float> data = stereo(c.length, [](int64_t) { return 0.5f; });
        setLoop(true);
        play(data);
        inst.getSample(0).setStartEnd(c.start, c.end);
        // Order matters: play() fills the slot, then the range is set, then the note restarts from
        // c.start.
        voice().init(440.0f, 0, 0.0f, -1, 1.0f, 0.5f, 0);
        const int64_t loop = c.end - c.start;
        const std::vector<float> left = render(3 * loop);
        for (int64_t n = 0; n < 3 * loop; ++n) {
            const int64_t rel = n % loop;
            const bool laterPass = n >= loop;
            // The fade-in rises linearly from 0 in the first pass too.
            double expect = 0.5 * std::min(1.0, static_cast<double>(rel) / static_cast<double>(c.fadeIn));
            // Later passes add the frames after the loop end, falling to 0 over the tail. With
            // loop 300, fade-in 200 and tail 150, frame 400 has rel 100: 0.25 + 0.5 * 50 / 150 =
            // 0.417. A tail of 0 fails the condition, so it is never divided by.
            if (laterPass && rel < c.tail)
                expect += 0.5 * static_cast<double>(c.tail - rel) / static_cast<double>(c.tail);
            ASSERT_NEAR(left[static_cast<size_t>(n)], expect, 1e-4) << "frame " << n;
        }
        // Reaching the end counts at once: after exactly three loop lengths the count is already
        // 3, before a fourth pass renders anything.
        EXPECT_EQ(voice().getLoopCount(), 3);
    }
}

TEST_F(SamplerTest, LoopCrossfadeContinuesTheWaveWithoutAJump) {
    // A sine of 100 frames per period; the loop holds 25.25 periods, so a plain jump from the end
    // back to the start would step from the crest to the zero crossing.
    const auto sine = [](int64_t n) { return 0.5f * std::sin(2.0f * 3.14159265f * static_cast<float>(n) / 100.0f); };
    const std::vector<float> data = stereo(20000, sine);
    const int64_t start = 1000, end = 3525;
    // Guards the premise: sine(3524) is about 0.499 and sine(1000) about 0. With a smaller jump
    // the step limit below could hold even without a crossfade.
    ASSERT_GT(std::fabs(sine(end - 1) - sine(start)), 0.45f);

    setLoop(true);
    play(data);
    inst.getSample(0).setStartEnd(start, end);
    voice().init(440.0f, 0, 0.0f, -1, 1.0f, 0.5f, 0);
    // Four wraps, plus 500 frames to cover the whole 200-frame fade-in after the last one.
    const std::vector<float> left = render(4 * (end - start) + 500);
    float largestStep = 0.0f;
    for (size_t n = 1; n < left.size(); ++n) largestStep = std::max(largestStep, std::fabs(left[n] - left[n - 1]));
    // The sine itself steps by up to 2 pi x 0.5 / 100 = 0.031 per frame.
    EXPECT_LT(largestStep, 0.06f);
    EXPECT_EQ(voice().getLoopCount(), 4);
}

// The range moving under a playing voice -----------------------------------------------------------

TEST_F(SamplerTest, PlayPositionStaysInsideARangeThatMoves) {
    // The value encodes the source frame, so the first rendered sample tells where the voice read:
    // 0.2 means frame 2000.
    const auto ramp = [](int64_t n) { return static_cast<float>(n) / 10000.0f; };
    const std::vector<float> data = stereo(10000, ramp);
    const std::vector<float> shorter = stereo(300, ramp);
    std::vector<float> mono(10000, 0.25f);
    // The voice stands at 1024 when the change comes. Past the end, a one-shot rests at the new
    // end and a loop restarts at 0, giving 256 after the chunk. Before the start, it jumps to the
    // start: 2000 + 256 = 2256. Without usable data it is silent and its position stays at 1024.
    const struct {
        const char* name;
        bool loop;
        std::function<void(Sample&)> change;
        int64_t position;  // after one more chunk
        float first;       // the first frame of that chunk
    } cases[] = {
        {"end moved before the position", false, [](Sample& s) { s.setStartEnd(0, 500); }, 500, 0.0f},
        {"end moved before the position, looping", true, [](Sample& s) { s.setStartEnd(0, 500); }, 256, 0.0f},
        {"start moved after the position", false, [](Sample& s) { s.setStartEnd(2000, 3000); }, 2256, ramp(2000)},
        {"data replaced by a shorter buffer", false,
         [&](Sample& s) { s.fill(shorter.data(), 2, 300); }, 300, 0.0f},
        {"data replaced by a shorter buffer, looping", true,
         [&](Sample& s) { s.fill(shorter.data(), 2, 300); }, 256, 0.0f},
        {"data removed", false, [](Sample& s) { s.fill(nullptr, 2, 0); }, 1024, 0.0f},
        {"data of another channel count", false,
         [&](Sample& s) { s.fill(mono.data(), 1, 10000); }, 1024, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left loop mode on; play() likewise puts back the full data
        // and range.
        setLoop(false);
        play(data);
        render(4 * kChunk);
        ASSERT_EQ(voice().getPlayPosition(), 1024);
        // Switched while the note sounds: the looping cases expect the new mode to apply without
        // another init().
        setLoop(c.loop);
        c.change(inst.getSample(0));
        const std::vector<float> left = render(kChunk);
        EXPECT_EQ(voice().getPlayPosition(), c.position);
        EXPECT_FLOAT_EQ(left[0], c.first);
    }
}

// Level, release and overlapping voices -------------------------------------------------------------

TEST_F(SamplerTest, VolumeScalesTheBufferByItsSquare) {
    for (float v : {1.0f, 0.5f, 0.8f, 0.0f}) {
        inst.getProgram()->group(1).param(kSamplingMasterVolume).setValue(v);
        // calcMaster() scales in place, so the buffer is refilled for every volume. Volume 0.5
        // gives 0.5 * 0.25 = 0.125.
        std::fill(inst.getBuffer(), inst.getBuffer() + 2 * kChunk, 0.5f);
        inst.calcMaster(kChunk, 10);
        for (size_t i = 0; i < 2 * kChunk; ++i) ASSERT_FLOAT_EQ(inst.getBuffer()[i], 0.5f * v * v) << v;
    }
    // Into another buffer, and nothing for a count of 0 or less.
    alignas(16) float src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    alignas(16) float dst[8] = {};
    // The count is in groups of four floats: 2 covers all eight.
    scaleBuffer4(src, dst, 2, 0.5f);
    EXPECT_THAT(dst, ::testing::ElementsAre(0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f));
    // A factor of 0 would wipe dst if anything were written, so the 0.5 left from the call above
    // proves that nothing was.
    scaleBuffer4(src, dst, 0, 0.0f);
    scaleBuffer4(src, dst, -3, 0.0f);
    EXPECT_EQ(dst[0], 0.5f);
}

TEST_F(SamplerTest, ReleaseLastsItsStepsOfFourFramesAndFallsLinearly) {
    const struct {
        float release;
        int32_t steps;  // int(11,025 x release^2 x 5), at least 1
    } cases[] = {{0.45f, 11162}, {0.1f, 551}, {0.0f, 1}, {1.0f, 55125}};
    // The longest release takes 55125 * 4 = 220500 frames after the first chunk, so the data does
    // not run out and the fall seen is the envelope's alone.
    const std::vector<float> data = stereo(300000, [](int64_t) { return 0.5f; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        voiceParam(kSamplingParamRelease).setValue(c.release);
        play(data);
        render(kChunk);
        voice().startOffPhase();
        std::vector<float> released;
        int32_t steps = 0;
        // The cap lies above the longest expected release, so a voice that never finishes fails
        // the step count instead of hanging the test.
        while (!voice().offPhaseFinished() && steps < 100000) {
            // One value per envelope step; released[k] belongs to step k + 1.
            released.push_back(render(4, false)[0]);
            ++steps;
        }
        // 11,025 is 44,100 / 4, the steps in a second. Release 0.45 gives 11,025 x 0.2025 x 5 =
        // 11162.8, cut to 11162.
        EXPECT_EQ(steps, c.steps);
        // Step s of n leaves 1 - s / n of the level.
        EXPECT_NEAR(released[static_cast<size_t>(steps / 2)], 0.5f * (1.0f - (steps / 2 + 1) / float(steps)), 2e-3);
        EXPECT_NEAR(released.back(), 0.0f, 2e-3);
    }
}

TEST_F(SamplerTest, VoicesAddIntoTheBufferAndOverlappingNotesSum) {
    const std::vector<float> data = stereo(44100, [](int64_t) { return 0.25f; });
    // Directly: the voice adds onto what the buffer holds.
    play(data);
    // Filled with 1 rather than 0, so a voice that overwrote the buffer would give 0.25 instead of
    // 1.25.
    std::vector<float> buffer(2 * kChunk, 1.0f);
    voice().calc(buffer.data(), kChunk, 10);
    EXPECT_FLOAT_EQ(frameAt(buffer, 0, 0), 1.25f);
    EXPECT_FLOAT_EQ(frameAt(buffer, 255, 1), 1.125f);

    // Through the engine: a second note on the same sample joins the first at frame 128.
    AudioEngine engine(44100.0f, 2, kChunk, 128, 8);
    SamplingInstrument playback(3, 44100.0f, 2, kChunk, nullptr, &clock);
    playback.getSample(0).fill(data.data(), 2, 44100);
    engine.addInstrument(2, &playback);
    engine.setMaxVoicesActive(0);  // sample voices do not count toward the voice limits
    // The first argument is the frame within the block at which the note starts.
    engine.putOnEvent(0, 0, 0, 1.0f, 1.0f, 0.5f, &playback);
    engine.putOnEvent(128, 0, 0, 1.0f, 1.0f, 0.5f, &playback);
    std::vector<int16_t> out(2 * kChunk);
    engine.calc(out.data(), kChunk, nullptr, 10);
    EXPECT_EQ(engine.countActiveVoices(), 2);
    // The engine's output is interleaved 16-bit, so frame n has its left sample at 2 * n. The cast
    // truncates: 0.25 * 32767 = 8191.75 becomes 8191.
    EXPECT_EQ(out[0], static_cast<int16_t>(0.25f * 32767.0f));
    EXPECT_EQ(out[1], static_cast<int16_t>(0.125f * 32767.0f));
    // Frame 127 still has one note and frame 128 has both, which pins the second start to the
    // exact frame.
    EXPECT_EQ(out[2 * 127], static_cast<int16_t>(0.25f * 32767.0f));
    EXPECT_EQ(out[2 * 128], static_cast<int16_t>(0.5f * 32767.0f));
    EXPECT_EQ(out[2 * 255 + 1], static_cast<int16_t>(0.25f * 32767.0f));
}

// Broken invariants -------------------------------------------------------------------------------

using SamplerDeathTest = SamplerTest;

TEST_F(SamplerDeathTest, RangesSlotsAndNotesOutsideTheRulesStopTheProgram) {
    // EXPECT_DEATH treats the message as a regular expression, so the parentheses and bars of the
    // assertion text are escaped.
    const char* const kStart = "\\(start >= 0 && start < length\\) \\|\\| \\(start == 0 && end == 0 && length == 0\\)";
    const char* const kEnd = "end >= 0 && end >= start && end <= length";
    const std::vector<float> data = stereo(1000, [](int64_t) { return 0.0f; });
    // The start must lie below the length, so 1000..1000 of 1000 is refused although an empty
    // range such as 500..500 is allowed. With length 0 only the range 0..0 passes, so 0..1 stops
    // at the start check.
    const struct {
        int64_t length, start, end;
        const char* message;
    } cases[] = {
        {1000, -1, 10, kStart}, {1000, 1000, 1000, kStart}, {0, 0, 1, kStart},
        {1000, 10, 5, kEnd},    {1000, 0, 1001, kEnd},
    };
    for (const auto& c : cases) {
        Sample s;
        s.fill(data.data(), 2, c.length);
        // The statement runs in a child process, so the stop does not end this test, and changes
        // made there do not reach the objects here.
        EXPECT_DEATH(s.setStartEnd(c.start, c.end), c.message) << c.length << " " << c.start << " " << c.end;
    }
    Sample ok;
    ok.setStartEnd(0, 0);  // an empty slot
    ok.fill(data.data(), 2, 1000);
    // The end is exclusive: 999..1000 is the last frame alone.
    ok.setStartEnd(999, 1000);
    EXPECT_EQ(ok.getStart(), 999);

    EXPECT_DEATH(inst.getSample(100), "i >= 0 && i < kMaxSamples");
    EXPECT_DEATH(inst.getSample(-1), "i >= 0 && i < kMaxSamples");
    // Slot 5 was never filled, so starting a note on it stops the program.
    EXPECT_DEATH(voice().init(440.0f, 5, 0.0f, -1, 1.0f, 0.5f, 0), "sample->getData\\(\\)");
    std::vector<float> mono(100, 0.0f);
    inst.getSample(7).fill(mono.data(), 1, 100);
    // A wrong channel count stops the program when a note starts, whereas a change under a playing
    // voice just silences it.
    EXPECT_DEATH(voice().init(440.0f, 7, 0.0f, -1, 1.0f, 0.5f, 0), "sample->getChannels\\(\\) == channels");
}

}  // namespace
