// The metronome click: beat times and lengths, accent patterns, the fastest tempo over many
// beats, pattern changes on the running beat count, hostile values, and the click heard through
// its sampler as the audio host sets it up.
#include "host/arp/AudioClick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/ArpTestSupport.h"
#include "engine/perf/SamplingInstrument.h"

using namespace orvo;

namespace {

using arptest::kChunk;
using arptest::Note;

// NaN fails every ordered comparison, so it can slip through a limit written as plain less-than
// and greater-than tests; the infinities cover both ends of the range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The click on its sampler (slot 1), driven chunk by chunk without rendering.
class ClickRig {
public:
    // Wires the click by hand: the sampler is never given an auto player here, so only chunk()
    // drives the click. The click reads its values from the sampler's own program group, the one
    // that set() writes to.
    explicit ClickRig(int32_t raster = arptest::kFineRaster) {
        engine = std::make_unique<AudioEngine>(44100.0f, 2, 256, raster, 8);
        sampler = std::make_unique<SamplingInstrument>(2, 44100.0f, 2, 256, AudioClickInitParams, &clock);
        engine->addInstrument(1, sampler.get());
        click = std::make_unique<AudioClick>(engine.get(), sampler.get());
        click->paramGroup = &group();
        tap = std::make_unique<arptest::EventTap>(*engine);
    }
    AudioParamGroup& group() { return sampler->getProgram()->group(kSamplingAutoPlayGroup); }
    void set(int32_t idx, float value) { group().param(idx).setValue(value); }
    // The order matters: parameters are taken over before the beats are placed, and the changed
    // flags are cleared only afterwards, so a set() between two chunks is seen as a change by the
    // next chunk and by that one alone.
    std::vector<Note> chunk(uint32_t frames = kChunk) {
        click->updateFromParams(first);
        first = false;
        click->perform(frames);
        group().clearChangedFlags();
        return tap->read().notes;
    }
    // Runs as many chunks as it takes, so the click must be on or the loop never ends. Notes
    // beyond count are dropped, and a later call does not return them.
    std::vector<Note> notes(size_t count) {
        std::vector<Note> all;
        while (all.size() < count) {
            const std::vector<Note> n = chunk();
            all.insert(all.end(), n.begin(), n.end());
        }
        all.resize(count);
        return all;
    }
    // The cast drops the fraction before the raster is applied, so callers with fractional beat
    // times choose ceil or floor themselves.
    int64_t raster(double exact) const { return engine->roundToRaster(static_cast<int64_t>(exact)); }

    // Members are destroyed in reverse order: the tap and the click go before the sampler and
    // engine they were built on, and the clock, whose address the sampler was given, goes last.
    AudioTime clock;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<SamplingInstrument> sampler;
    std::unique_ptr<AudioClick> click;
    std::unique_ptr<arptest::EventTap> tap;
    bool first = true;
};

TEST(ClickGroup, DefinitionAndTexts) {
    AudioParamGroup g;
    AudioClickInitParams(&g);
    EXPECT_STREQ(g.getName(), "ClickParamGroup");
    ASSERT_EQ(g.getNumParams(), kClickParamCount);
    EXPECT_STREQ(g.param(kClickParamBpm).getKey(), "ClickBpm");
    EXPECT_STREQ(g.param(kClickParamPattern).getKey(), "ClickPattern");
    EXPECT_EQ(g.param(kClickParamBpm).getValue(), 0.2857143f);
    EXPECT_EQ(g.param(kClickParamBpm).getSteps(), 281);
    EXPECT_EQ(g.param(kClickParamPattern).getSteps(), 6);
    for (int32_t i = 0; i < kClickParamCount; ++i) {
        // The default is 0 for both parameters, even though the tempo starts at 0.2857143.
        EXPECT_EQ(g.param(i).getDefaultValue(), 0.0f);
        EXPECT_TRUE(g.param(i).isDiscrete());
        EXPECT_TRUE(g.param(i).isChanged());
    }
    struct Case {
        int32_t param;
        float value;
        const char* text;
    };
    // Tempo text follows 40 + 280 * value, so 0.2857143 gives 120, and the 281 steps are whole
    // beats per minute. The pattern index is value * 5: 0.6 gives index 3, shown as bars of 4.
    // Values outside 0 to 1 show the nearest end, and NaN shows the lowest tempo.
    const Case cases[] = {
        {kClickParamBpm, 0.2857143f, "120/m\n(Tap)"}, {kClickParamBpm, 1.0f, "320/m\n(Tap)"},
        {kClickParamBpm, -2.0f, "40/m\n(Tap)"},       {kClickParamBpm, kNaN, "40/m\n(Tap)"},
        {kClickParamPattern, 0.0f, "Acc\n0"},         {kClickParamPattern, 0.2f, "Acc\n2"},
        {kClickParamPattern, 0.6f, "Acc\n4"},         {kClickParamPattern, 1.0f, "Acc\n6"},
        {kClickParamPattern, 7.0f, "Acc\n6"},         {kClickParamPattern, -1.0f, "Acc\n0"},
    };
    for (const Case& c : cases) {
        char text[kDisplayBufferSize];
        // The display function gets the raw value directly, without passing through setValue(), so
        // it has to do its own limiting.
        g.param(c.param).getDisplayFunction()(c.value, text);
        EXPECT_EQ(std::string(text), c.text) << c.value;
    }
}

TEST(ClickTiming, BeatsAtOneHundredTwenty) {
    ClickRig rig;
    rig.click->setOn(true);
    const std::vector<Note> notes = rig.notes(30);
    for (size_t n = 0; n < notes.size(); ++n) {
        // 44100 * 60 / 120 is 22050 samples a beat, a whole number, so no ceil or floor is needed
        // here.
        EXPECT_EQ(notes[n].on, rig.raster(22050.0 * n)) << n;
        EXPECT_EQ(notes[n].off, rig.raster(22050.0 * n + 19845.0)) << n;  // 0.9 beat
        EXPECT_EQ(notes[n].key, AudioClick::kNormalSample);
        EXPECT_EQ(notes[n].velocity, 1.0f);
        // The first note has no key before it, hence -1; later ones carry 0, the key of the normal
        // sample.
        EXPECT_EQ(notes[n].slideKey, n == 0 ? -1 : 0);
    }
}

TEST(ClickTiming, NothingUntilSwitchedOn) {
    ClickRig rig;
    // 400 chunks last more than four beats at 120 per minute, so a click that ignored its switch
    // would show up.
    for (int i = 0; i < 400; ++i) EXPECT_TRUE(rig.chunk().empty());
}

TEST(ClickAccents, PatternsPlaceTheAccentOnTheFirstBeatOfTheBar) {
    for (int32_t p = 0; p < kClickPatternCount; ++p) {
        ClickRig rig;
        rig.set(kClickParamPattern, static_cast<float>(p) / 5.0f);
        rig.click->setOn(true);
        // 25 beats reach the fifth accent even in the longest bar, which has 6 beats.
        const std::vector<Note> notes = rig.notes(25);
        for (size_t n = 0; n < notes.size(); ++n) {
            // Pattern 0 has no accent; pattern p has bars of p + 1 beats, so p = 2 accents beats
            // 0, 3, 6 and so on.
            const int32_t accent = p > 0 && n % static_cast<size_t>(p + 1) == 0 ? 1 : 0;
            EXPECT_EQ(notes[n].key, accent) << "pattern " << p << " beat " << n;
        }
        EXPECT_EQ(rig.click->getPatternIndex(), p);
    }
}

// 320 per minute: 8,268.75 samples a beat, every onset exact after ten thousand beats.
TEST(ClickTiming, FastestTempoWithoutDrift) {
    ClickRig rig;
    rig.set(kClickParamBpm, 1.0f);
    rig.click->setOn(true);
    // One more than ten thousand, so that the last note is beat 10,000, which falls on the whole
    // sample 82,687,500.
    const std::vector<Note> notes = rig.notes(10001);
    EXPECT_EQ(rig.clock.samplesPerStep, 8268.75f);
    // Mismatches are counted, so a drift gives one failure instead of thousands of messages.
    size_t wrong = 0;
    for (size_t n = 0; n < notes.size(); ++n) {
        // Onsets round up and ends round down to whole samples: beat 1 starts at 8,268.75, taken
        // as 8,269, and beat 0 ends at 7,441.875, taken as 7,441.
        if (notes[n].on != rig.raster(std::ceil(8268.75 * n))) ++wrong;
        if (notes[n].off != rig.raster(std::floor(8268.75 * (n + 0.9)))) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(notes.back().on, rig.raster(82687500.0));
}

// A new pattern starts at its accent as measured on the running beat count: the beats keep
// their times and the bar lines fall where they would had the pattern always been chosen.
TEST(ClickAccents, PatternChangeKeepsTheRunningBeatCount) {
    ClickRig rig;
    rig.set(kClickParamBpm, 1.0f);
    rig.click->setOn(true);
    rig.notes(1);
    for (int i = 0; i < 100000; ++i) rig.chunk();  // 3,096 beats
    rig.set(kClickParamPattern, 0.6f);  // bars of 4
    std::vector<Note> after;
    while (after.size() < 12) {
        const std::vector<Note> n = rig.chunk();
        after.insert(after.end(), n.begin(), n.end());
    }
    for (const Note& n : after) {
        // The beat number is recovered from the onset; rounding to the nearest works because the
        // raster shifts an onset by far less than half a beat.
        const int64_t beat = std::llround(static_cast<double>(n.on) / 8268.75);
        EXPECT_EQ(n.on, rig.raster(std::ceil(8268.75 * beat)));
        // Beat 3,097 is the second of its bar, since 3,096 is a multiple of 4, so the first accent
        // comes at 3,100. A count restarted by the change would put it on 3,097.
        EXPECT_EQ(n.key, beat % 4 == 0 ? 1 : 0) << "beat " << beat;
    }
    EXPECT_EQ(std::llround(static_cast<double>(after[0].on) / 8268.75), 3097) << "the next beat, none lost";
}

TEST(ClickHostile, ValuesAreLimited) {
    const float values[] = {kNaN, kInf, -kInf, -1e30f, 1e30f, -0.5f, 1.5f};
    for (int32_t param = 0; param < kClickParamCount; ++param) {
        for (float x : values) {
            ClickRig rig;
            rig.set(param, x);
            rig.click->setOn(true);
            size_t total = 0;
            for (int i = 0; i < 2000; ++i) {
                const size_t n = rig.chunk().size();
                // Even at the fastest tempo beats lie over 8,000 samples apart, more than a chunk
                // holds.
                EXPECT_LE(n, 1u);
                total += n;
            }
            // 66,150 samples is one beat at 40 per minute; the division rounds down, which keeps
            // this a lower bound.
            EXPECT_GE(total, 2000u * kChunk / 66150u) << "at least 40 per minute";
            // A NaN tempo would fail this comparison too.
            EXPECT_GE(rig.clock.tempo, 40.0f);
            EXPECT_LE(rig.clock.tempo, 320.0f);
            EXPECT_GE(rig.click->getPatternIndex(), 0);
            EXPECT_LT(rig.click->getPatternIndex(), kClickPatternCount);
        }
    }
}

// The click as the audio host builds it, rendered: clicks sound on their beats, the accent
// louder, and switching on later starts the bar with the accent in that very chunk.
TEST(ClickRender, HeardThroughTheSampler) {
    constexpr int32_t kRaster = arptest::kDeviceRaster;
    AudioTime clock;
    AudioEngine engine(44100.0f, 2, 256, kRaster, 8);
    SamplingInstrument sampler(2, 44100.0f, 2, 256, AudioClickInitParams, &clock);
    engine.addInstrument(1, &sampler);
    std::unique_ptr<AutoPlayer> player = makeAudioClick(engine, sampler);
    sampler.setAutoPlayer(player.get());
    // Each sample is 300 frames at a constant level, far shorter than a beat, so silence separates
    // the clicks and the level can be read anywhere inside one.
    std::vector<float> beat(2 * 300, 0.25f), accent(2 * 300, 0.5f);
    sampler.getSample(AudioClick::kNormalSample).fill(beat.data(), 2, 300);
    sampler.getSample(AudioClick::kAccentSample).fill(accent.data(), 2, 300);
    sampler.getProgram()->group(0).param(kSamplingParamRelease).setValue(0.0f);
    sampler.getProgram()->group(kSamplingAutoPlayGroup).param(kClickParamPattern).setValue(0.2f);  // bars of 2

    std::vector<int16_t> out(2 * kChunk);
    std::vector<int16_t> left;
    const auto render = [&](int chunks) {
        for (int i = 0; i < chunks; ++i) {
            engine.calc(out.data(), kChunk, nullptr, 10);
            // Both runs and the pause append here, so an index into left is also the engine time
            // of that frame.
            for (uint32_t f = 0; f < kChunk; ++f) left.push_back(out[2 * f]);
        }
    };
    setAudioClickOn(*player, true);
    render(1000);
    setAudioClickOn(*player, false);
    render(100);
    const int64_t switchedOn = engine.getNow();
    setAudioClickOn(*player, true);
    render(500);

    // Onsets: a sample that sounds after one that does not.
    std::vector<int64_t> onsets;
    std::vector<int16_t> levels;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != 0 && (i == 0 || left[i - 1] == 0)) {
            onsets.push_back(static_cast<int64_t>(i));
            // Ten frames in is still well within the 300-frame sample.
            levels.push_back(left[i + 10]);
        }
    // Adding 22049 rounds the division up, because a beat starts at frame 0: 22,050 frames hold
    // one onset and 22,051 hold two.
    const int64_t firstRun = (1000 * kChunk + 22049) / 22050;  // beats begun in the first run
    ASSERT_EQ(onsets.size(), static_cast<size_t>(firstRun + (500 * kChunk + 22049) / 22050));
    for (size_t n = 0; n < onsets.size(); ++n) {
        const bool second = static_cast<int64_t>(n) >= firstRun;
        // Beats count from zero again in the second run, as switching on begins a new bar.
        const int64_t beat = second ? static_cast<int64_t>(n) - firstRun : static_cast<int64_t>(n);
        const int64_t start = second ? switchedOn : 0;
        EXPECT_EQ(onsets[n], engine.roundToRaster(start + 22050 * beat)) << n;
        // The first two onsets serve as references: level 0 is the accent, level 1 the normal
        // click.
        EXPECT_EQ(levels[n], levels[beat % 2 == 0 ? 0 : 1]) << "accent on the first beat of each bar, onset " << n;
    }
    // The samples differ by a factor of two, 0.5 against 0.25; asking for more than one and a half
    // leaves room for rounding.
    EXPECT_GT(levels[0], levels[1] * 3 / 2) << "the accent sample is the louder one";
}

}  // namespace
