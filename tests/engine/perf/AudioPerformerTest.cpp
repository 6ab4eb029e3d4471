// The performer: unison copies, poly, mono and legato event streams, releases of every key,
// double presses and ghost releases, notes that the engine ended under a held key, auto-play.
#include "engine/perf/AudioPerformer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/render/AudioVoice.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/core/RtWarn.h"
#include "support/RenderStubs.h"

using namespace orvo;

using rendertest::CallLog;
using rendertest::StubInstrument;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Feeds key presses and releases to an AudioPerformer and checks what it queues in a real
// AudioEngine. Most checks read the engine's event pool, either as raw events through queued() or
// as short strings through stream(); where the sound matters, render() lets the engine play the
// events into stub generators, whose log generatorCalls() reads back. Warnings pass through a
// queue outside the fixture, which warnings() empties. Table-driven tests call SetUp() again for
// each case, because positions in a stream, logged calls and warnings must start from nothing.
constexpr int32_t kRaster = 128;
constexpr uint32_t kChunk = 256;
// Serves as the engine's voice count, as the number of stub generators and as the active-voice
// limit that cancelAllVoices() restores, so the three stay equal.
constexpr int32_t kVoices = 16;

// A stub instrument that answers the unison questions from a real voice parameter group, as the
// synthesizer does, and whose auto-play switch and raw unison answer a test can set.
class UnisonInstrument : public StubInstrument {
public:
    UnisonInstrument(int32_t generators, CallLog* log) : StubInstrument(generators, log) {
        defineOVSynthParamGroup(voice);
    }
    // A raw answer goes round ovUnisono() and its handling of the parameter, which leaves the
    // performer's own limit on the copies as the thing under test.
    int32_t getUnisono() override { return rawUnison ? *rawUnison : ovUnisono(voice); }
    int32_t getUnisonoDelay() override { return ovUnisonoDelay(voice); }
    float getUnisonoPan() override { return ovUnisonoPan(voice); }
    float getUnisonoDetune() override { return ovUnisonoDetune(voice); }
    bool isAutoPlay() override { return autoPlay; }

    // These are parameter values, not counts or samples. A copies value of 1/3 means two copies, a
    // delay of 1.0 means 1000 samples between copies, a detune of 1.0 means 0.01 of pitch factor
    // per copy, and a pan of 1.0 spreads the copies over the full width.
    void setUnison(float copies, float delay = 0.0f, float detune = 0.0f, float pan = 0.0f) {
        voice.param(kVoiceParamUnisono).setValue(copies);
        voice.param(kVoiceParamUnisonoDelay).setValue(delay);
        voice.param(kVoiceParamUnisonoDetune).setValue(detune);
        voice.param(kVoiceParamUnisonoPan).setValue(pan);
    }

    AudioParamGroup voice;
    // Borrowed, so the number must outlive the calls that ask for it. Null means that the voice
    // parameters answer.
    const int32_t* rawUnison = nullptr;
    bool autoPlay = false;
};

// Unison values: int(p x 3 + 1.01) copies.
constexpr float kUnison1 = 0.0f;
// 1/3 x 3 + 1.01 is 2.01, which is cut to 2. The extra hundredth keeps a product that rounds to
// just under 1 from losing a copy.
constexpr float kUnison2 = 1.0f / 3.0f;
constexpr float kUnison3 = 2.0f / 3.0f;

// The drain callback receives nothing but the text, so the destination has to be reachable from
// outside it. It is set just for the length of one drain in warnings().
std::vector<std::string>* warnSink = nullptr;
void collectWarning(const char* text) {
    if (warnSink) warnSink->push_back(text);
}

class PerformerTest : public ::testing::Test {
protected:
    // The performer goes first because it works through plain pointers to the engine and the
    // instrument, and both are replaced below. Warnings left by an earlier test or case are thrown
    // away, or they would show up in the next warnings() call.
    void SetUp() override {
        orvo::rtWarnDrain([](const char*) {});
        log.clear();
        performer.reset();
        engine = std::make_unique<AudioEngine>(44100.0f, 2, 256, kRaster, kVoices);
        synth = std::make_unique<UnisonInstrument>(kVoices, &log);
        engine->addInstrument(0, synth.get());
        engine->setMaxVoicesActive(kVoices);
        performer = std::make_unique<AudioPerformer>(engine.get(), synth.get(), 0, 128);
    }

    // One chunk is 256 frames, two steps of the raster, and the buffer holds two samples per
    // frame. The sound itself is discarded; tests render so that queued events reach the voices.
    void render(int chunks = 1) {
        std::vector<int16_t> out(2 * kChunk);
        for (int i = 0; i < chunks; ++i) engine->calc(out.data(), kChunk, nullptr, 10);
    }

    // Events that were already played stay in this list while their note lives, and those of a
    // cancelled note drop out. The pointers are therefore good until the next render.
    std::vector<const AudioEvent*> queued() const {
        std::vector<const AudioEvent*> events;
        for (auto* s = engine->getEventPool().getFirstUsed(); s; s = s->next) events.push_back(s->element);
        return events;
    }

    // The queued events in queueing order: "on K" ("on K <S" with a slide key), "off @i" and
    // "up K @i", where i is the position of the event followed.
    std::vector<std::string> stream() const {
        // Positions are counted afresh in each call, so "@2" in one stream may be another event in
        // a later one once events have left the pool. An event whose predecessor is no longer
        // listed shows as "@?".
        const std::vector<const AudioEvent*> events = queued();
        std::map<const AudioEvent*, size_t> index;
        for (size_t i = 0; i < events.size(); ++i) index[events[i]] = i;
        std::vector<std::string> s;
        for (const AudioEvent* e : events) {
            const auto follows = [&] {
                const auto it = index.find(e->prevEvent);
                return it == index.end() ? std::string(" @?") : " @" + std::to_string(it->second);
            };
            switch (e->type) {
                case kEventNoteOn:
                    // A negative slide key means that the note starts without a slide. Key 0 is a
                    // valid key to slide from, hence the test for >= 0.
                    s.push_back("on " + std::to_string(e->key) +
                                (e->slideKey >= 0 ? " <" + std::to_string(e->slideKey) : ""));
                    break;
                case kEventNoteOff: s.push_back("off" + follows()); break;
                case kEventUpdate: s.push_back("up " + std::to_string(e->key) + follows()); break;
                default: s.push_back("?");
            }
        }
        return s;
    }

    std::vector<std::string> warnings() {
        std::vector<std::string> w;
        warnSink = &w;
        orvo::rtWarnDrain(collectWarning);
        // Cleared before returning, since the pointer would otherwise outlive the local vector it
        // refers to.
        warnSink = nullptr;
        return w;
    }

    // What the generators received, as "init K", "update K" and "off".
    std::vector<std::string> generatorCalls() const {
        std::vector<std::string> calls;
        for (const auto& c : log) {
            if (c.what == "init") calls.push_back("init " + std::to_string(c.key));
            if (c.what == "update") calls.push_back("update " + std::to_string(c.key));
            if (c.what == "startOff") calls.push_back("off");
        }
        return calls;
    }

    // Cuts every counted voice off through the voice limits, then lifts the limit again.
    void cancelAllVoices() {
        // The render between the two limits gives the engine a block in which to apply the zero
        // limit; without it the voices would survive. The performer is not told, so its keys
        // remain active while their events are gone, which is the state the cancellation tests
        // need.
        engine->setMaxVoicesActive(0);
        render();
        engine->setMaxVoicesActive(kVoices);
        ASSERT_EQ(engine->countActiveVoices(), 0);
    }

    // Declared before the instrument, which writes to it through a pointer, so that it is
    // destroyed later.
    CallLog log;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<UnisonInstrument> synth;
    std::unique_ptr<AudioPerformer> performer;
};

// Unison ----------------------------------------------------------------------------------------

TEST_F(PerformerTest, UnisonCopiesAreSpreadInTimePitchAndPan) {
    // Unison 3, delay 0.5 (500 samples), detune 0.5 (0.005), pan 1.0.
    synth->setUnison(kUnison3, 0.5f, 0.5f, 1.0f);
    performer->keyOn(0, 60, 0.7f);
    performer->keyOff(10000, 60);

    const std::vector<const AudioEvent*> e = queued();
    ASSERT_EQ(e.size(), 6u);
    struct Copy {
        int64_t onTime, offTime;
        float pitchFactor, pan;
    };
    // Times t + i x 500, raised to the raster of 128.
    const Copy copies[] = {{0, 10112, 1.0f, 0.0f}, {512, 10624, 1.005f, 0.5f}, {1024, 11008, 1.01f, 1.0f}};
    // The note-offs follow in copy order, so event 3 + i ends event i. For copy 1 the start is
    // 500, raised to 4 x 128 = 512, and the release is 10000 + 500 = 10500, raised to 83 x 128 =
    // 10624. Its pitch factor is 1 + 1 x 0.005 and its pan 0.5 + 1.0 x (1 / 2 - 0.5) = 0.5.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i]->type, kEventNoteOn);
        EXPECT_EQ(e[i]->key, 60);
        EXPECT_EQ(e[i]->time, copies[i].onTime);
        EXPECT_NEAR(e[i]->pitchFactor, copies[i].pitchFactor, 1e-6);
        EXPECT_NEAR(e[i]->pan, copies[i].pan, 1e-6);
        EXPECT_FLOAT_EQ(e[i]->velocity, 0.7f);
        EXPECT_EQ(e[3 + i]->type, kEventNoteOff);
        EXPECT_EQ(e[3 + i]->prevEvent, e[i]);
        EXPECT_EQ(e[3 + i]->time, copies[i].offTime);
        EXPECT_FLOAT_EQ(e[3 + i]->velocity, 0.0f);
    }
    // A release leaves the count as the press set it. Whether a key sounds is told by its active
    // flag, not by this number.
    EXPECT_EQ(performer->getKey(60).count, 3);
}

// With four copies none sits in the middle: copies 1 and 2 land at about 0.367 and 0.633, mirrored
// around 0.5. Detuning is not mirrored, the first copy keeps the true pitch and the others rise
// above it.
TEST_F(PerformerTest, UnisonPansSpreadEvenlyOverFourCopies) {
    synth->setUnison(1.0f, 0.0f, 1.0f, 0.8f);
    performer->keyOn(0, 60, 1.0f);
    std::vector<float> pans, factors;
    for (const AudioEvent* e : queued()) {
        pans.push_back(e->pan);
        factors.push_back(e->pitchFactor);
    }
    // 0.5 + 0.8 x (i / 3 - 0.5); detune 1.0 gives 0.01 per copy.
    const auto near = [](float x) { return ::testing::FloatNear(x, 1e-6f); };
    EXPECT_THAT(pans, ElementsAre(near(0.1f), near(0.5f - 0.8f / 6.0f), near(0.5f + 0.8f / 6.0f), near(0.9f)));
    EXPECT_THAT(factors, ElementsAre(near(1.0f), near(1.01f), near(1.02f), near(1.03f)));
}

// C++ leaves the conversion of NaN, infinities and huge floats to an integer undefined, so the
// value must be bounded before it becomes a count. NaN and negative values give one copy, values
// from 1.0 upward give four.
TEST_F(PerformerTest, UnisonCountStaysWithinOneToFourForAnyValue) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        size_t copies;
    } cases[] = {{0.0f, 1},  {0.34f, 2}, {0.67f, 3},        {1.0f, 4}, {2.0f, 4},
                 {1e9f, 4},  {-1.0f, 1}, {std::nanf(""), 1}, {inf, 4},  {-inf, 1}};
    for (const auto& c : cases) {
        SetUp();
        synth->setUnison(c.value, 1.0f, 1.0f, 1.0f);
        performer->keyOn(0, 60, 1.0f);
        EXPECT_EQ(queued().size(), c.copies) << c.value;
        // A release at 100 comes before the second copy starts at 1000. It still queues one
        // note-off per copy, as each is delayed by the same amount as its note-on.
        performer->keyOff(100, 60);
        EXPECT_EQ(queued().size(), 2 * c.copies) << c.value;
    }
    // An instrument answering more copies than a key can hold still gets four.
    for (int32_t raw : {7, 1000, std::numeric_limits<int32_t>::max(), 0, -5}) {
        SetUp();
        synth->rawUnison = &raw;
        performer->keyOn(0, 60, 1.0f);
        // This short form fits the listed values, none of which is 2 or 3; those would need an
        // expected count of their own.
        EXPECT_EQ(queued().size(), raw >= 4 ? 4u : 1u) << raw;
    }
}

// Play modes ------------------------------------------------------------------------------------

struct Step {
    // True presses the key and false releases it. Time and velocity are left to the test that
    // plays the steps.
    bool on;
    int32_t key;
};
constexpr Step on(int32_t k) { return {true, k}; }
constexpr Step off(int32_t k) { return {false, k}; }

// The mode constant kLegato is what the tables call mono: a new key ends the old note and starts
// another. kLegatoRetune is what they call legato: one note goes on and receives updates.
TEST_F(PerformerTest, KeySequencesGiveTheEventStreamsOfEachMode) {
    struct Case {
        const char* name;
        int32_t mode;
        float unison;
        std::vector<Step> steps;
        std::vector<std::string> stream;
    };
    // A release in mono or legato hands over to the highest key still held, not to the one pressed
    // before. With 60, 67 and 64 pressed, releasing 64 brings back 67. In legato each update
    // follows the latest event of the note, so the final note-off points at the last update and
    // not at the note-on. Two copies make even poly end the previous key first, which puts the
    // second key's notes at positions 4 and 5.
    const Case cases[] = {
        {"poly: two notes, the second sliding from the first", AudioPerformer::kPolyphonic, kUnison1,
         {on(60), on(64)}, {"on 60", "on 64 <60"}},
        {"poly: each release ends its own note", AudioPerformer::kPolyphonic, kUnison1,
         {on(60), on(64), off(60), off(64)}, {"on 60", "on 64 <60", "off @0", "off @1"}},
        {"poly: releasing the last key forgets it", AudioPerformer::kPolyphonic, kUnison1,
         {on(60), off(60), on(64)}, {"on 60", "off @0", "on 64"}},
        {"poly with unison: the previous key ends first", AudioPerformer::kPolyphonic, kUnison2,
         {on(60), on(64), off(64)},
         {"on 60", "on 60", "off @0", "off @1", "on 64 <60", "on 64 <60", "off @4", "off @5"}},
        {"mono: a new key ends the old, its release restarts the held one", AudioPerformer::kLegato, kUnison1,
         {on(60), on(64), off(64), off(60)}, {"on 60", "off @0", "on 64 <60", "off @2", "on 60 <64", "off @4"}},
        {"mono: releasing a silent key changes nothing", AudioPerformer::kLegato, kUnison1,
         {on(60), on(64), off(60), off(64)}, {"on 60", "off @0", "on 64 <60", "off @2"}},
        {"mono: the highest held key takes over", AudioPerformer::kLegato, kUnison1,
         {on(60), on(67), on(64), off(64)},
         {"on 60", "off @0", "on 67 <60", "off @2", "on 64 <67", "off @4", "on 67 <64"}},
        {"legato: one note retuned to 64 and back", AudioPerformer::kLegatoRetune, kUnison1,
         {on(60), on(64), off(64), off(60)}, {"on 60", "up 64 @0", "up 60 @1", "off @2"}},
        {"legato: three keys unwind through their updates", AudioPerformer::kLegatoRetune, kUnison1,
         {on(60), on(64), on(67), off(67), off(64), off(60)},
         {"on 60", "up 64 @0", "up 67 @1", "up 64 @2", "up 60 @3", "off @4"}},
        {"legato: releasing the silent key keeps the note", AudioPerformer::kLegatoRetune, kUnison1,
         {on(60), on(64), off(60), off(64)}, {"on 60", "up 64 @0", "off @1"}},
        {"legato: the highest held key takes over", AudioPerformer::kLegatoRetune, kUnison1,
         {on(60), on(67), on(64), off(64)}, {"on 60", "up 67 @0", "up 64 @1", "up 67 @2"}},
        {"legato with unison: every copy is retuned", AudioPerformer::kLegatoRetune, kUnison2,
         {on(60), on(64), off(64), off(60)},
         {"on 60", "on 60", "up 64 @0", "up 64 @1", "up 60 @2", "up 60 @3", "off @4", "off @5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        performer->setMode(c.mode);
        synth->setUnison(c.unison);
        int64_t t = 0;
        for (const Step& s : c.steps) {
            if (s.on)
                performer->keyOn(t, s.key, 0.8f);
            else
                performer->keyOff(t, s.key);
            t += 1000;
        }
        EXPECT_THAT(stream(), ElementsAreArray(c.stream));
        // A key can be held without sounding, such as 60 after 64 took over. Releasing it must not
        // be reported as a ghost release.
        EXPECT_TRUE(warnings().empty());
    }
}

TEST_F(PerformerTest, MonoAndLegatoSoundAsTheVoicesReceiveThem) {
    struct Case {
        int32_t mode;
        std::vector<std::string> calls;
        std::vector<int32_t> voicesAfterRelease;  // sounding, not yet released keys after off(64)
    };
    const Case cases[] = {
        {AudioPerformer::kLegato, {"init 60", "off", "init 64", "off", "init 60"}, {60}},
        {AudioPerformer::kLegatoRetune, {"init 60", "update 64", "update 60"}, {60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        performer->setMode(c.mode);
        performer->keyOn(0, 60, 0.8f);
        // Rendering after each step lets the voices take the event before the next one is queued,
        // so the log shows the steps in playing order.
        render();
        performer->keyOn(engine->getNow(), 64, 0.8f);
        render();
        performer->keyOff(engine->getNow(), 64);
        render();
        EXPECT_THAT(generatorCalls(), ElementsAreArray(c.calls));
        // In mono the ended notes may still be fading, so voices with an off event are left out.
        // The key comes from the current event because a retuned voice gets its pitch from its
        // latest update.
        std::vector<int32_t> held;
        for (AudioVoice* v = engine->getFirstVoice(); v; v = v->getNextVoice())
            if (!v->getOffEvent()) held.push_back(v->getCurrentEvent()->key);
        EXPECT_EQ(held, c.voicesAfterRelease);
        EXPECT_EQ(performer->getLastKey(), 60);
    }
}

TEST_F(PerformerTest, BaseNoteShiftsTheEngineKeysAndSlideKeys) {
    // With a base note of 24, performer keys 36 and 40 become engine keys 60 and 64, and the slide
    // key is shifted in the same way. getKey() and the key map go on using the performer's own
    // numbers.
    performer = std::make_unique<AudioPerformer>(engine.get(), synth.get(), 24, 128);
    performer->keyOn(0, 36, 1.0f);
    performer->keyOn(0, 40, 1.0f);
    performer->keyOn(0, 110, 1.0f);  // engine key 134 lies outside the scale: nothing sounds
    EXPECT_THAT(stream(), ElementsAre("on 60", "on 64 <60"));
    EXPECT_FALSE(performer->getKey(110).active);
    EXPECT_TRUE(performer->getKeyMap().isKeyOn(110));
    performer->keyOff(0, 110);  // releases nothing
    EXPECT_EQ(queued().size(), 2u);
}

// Releasing every key -------------------------------------------------------------------------

TEST_F(PerformerTest, AllKeysOffReleasesFromTheLowestUpward) {
    const struct {
        int32_t mode;
        std::vector<std::string> stream;
    } cases[] = {
        // Pressed 30, 10, 20; released 10, 20, 30.
        {AudioPerformer::kPolyphonic, {"on 30", "on 10 <30", "on 20 <10", "off @1", "off @2", "off @0"}},
        // Only 20 sounds; releasing 10 changes nothing, releasing 20 starts 30, which ends at once.
        {AudioPerformer::kLegato,
         {"on 30", "off @0", "on 10 <30", "off @2", "on 20 <10", "off @4", "on 30 <20", "off @6"}},
        {AudioPerformer::kLegatoRetune, {"on 30", "up 10 @0", "up 20 @1", "up 30 @2", "off @3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetUp();
        performer->setMode(c.mode);
        for (int32_t k : {30, 10, 20}) performer->keyOn(0, k, 1.0f);
        // In legato 20 has the note when the releases begin. Releasing 10 is silent, releasing 20
        // retunes the note to 30 by an update of event 2, and releasing 30 ends it through that
        // update, event 3.
        performer->allKeysOff(1000);
        EXPECT_THAT(stream(), ElementsAreArray(c.stream));
        EXPECT_EQ(performer->getKeyMap().keysOn(), 0);
        EXPECT_EQ(performer->getLastKey(), -1);
        for (int32_t k : {10, 20, 30}) EXPECT_FALSE(performer->getKey(k).active);
    }
    performer->allKeysOff(2000);  // nothing held: nothing happens, no ghost message
    EXPECT_TRUE(warnings().empty());
}

// Presses and releases that change nothing -------------------------------------------------------

TEST_F(PerformerTest, DoubleKeyOnAndGhostKeyOffChangeNothing) {
    const struct {
        const char* name;
        std::vector<Step> before;
        Step repeated;
        std::vector<std::string> warning;
    } cases[] = {
        {"second press of a sounding key", {on(60)}, on(60), {"Double KeyOn for key number 60\n"}},
        {"second press in mono play", {on(60), on(64)}, on(64), {"Double KeyOn for key number 64\n"}},
        {"release with no key held", {}, off(60), {"Ghost KeyOff\n"}},
        {"release after every key is up", {on(60), off(60)}, off(60), {"Ghost KeyOff\n"}},
        {"release of a key not held", {on(60)}, off(61), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        performer->setMono();
        for (const Step& s : c.before) s.on ? performer->keyOn(0, s.key, 0.5f) : performer->keyOff(0, s.key);
        // Drops whatever the preparing steps reported, so that the check below sees the repeated
        // step alone.
        warnings();
        const std::vector<std::string> before = stream();
        const int32_t lastKey = performer->getLastKey();
        const int32_t held = performer->getKeyMap().keysOn();
        // A copy, since a reference could show the values after the repeated step on both sides of
        // the comparison.
        const AudioPerformer::Key key = performer->getKey(c.repeated.key);

        // Time 500 and velocity 0.9 differ from the 0 and 0.5 of the first press, so a press that
        // wrongly overwrote the key would be noticed.
        c.repeated.on ? performer->keyOn(500, c.repeated.key, 0.9f) : performer->keyOff(500, c.repeated.key);

        EXPECT_EQ(warnings(), c.warning);
        EXPECT_EQ(stream(), before);
        EXPECT_EQ(performer->getLastKey(), lastKey);
        EXPECT_EQ(performer->getKeyMap().keysOn(), held);
        const AudioPerformer::Key& after = performer->getKey(c.repeated.key);
        EXPECT_EQ(after.active, key.active);
        EXPECT_EQ(after.velocity, key.velocity);
        EXPECT_EQ(after.time, key.time);
    }
}

// Notes that the engine ended under a held key ------------------------------------------------------

TEST_F(PerformerTest, ReleasingAKeyWhoseNoteWasCancelledReleasesNothingElse) {
    performer->keyOn(0, 60, 1.0f);
    render();
    cancelAllVoices();
    EXPECT_TRUE(performer->getKey(60).active);
    EXPECT_FALSE(performer->getKey(60).events[0].isLive());

    // The new note may be given the pool entry of the cancelled one. Key 60 must see that its
    // reference is no longer live, or its release could end 62.
    performer->keyOn(engine->getNow(), 62, 1.0f);
    render();
    const size_t queuedBefore = queued().size();
    performer->keyOff(engine->getNow(), 60);
    EXPECT_EQ(queued().size(), queuedBefore);  // no note-off for the gone note
    // Leaves time for a misdirected note-off to reach the voice before it is checked.
    render(4);
    ASSERT_EQ(engine->countActiveVoices(), 1);
    EXPECT_EQ(engine->getFirstVoice()->getOnEvent()->key, 62);
    EXPECT_EQ(engine->getFirstVoice()->getOffEvent(), nullptr);
}

TEST_F(PerformerTest, ReleaseInLegatoTakesTheVelocityOfALiveFirstEventOnly) {
    // 64 is pressed at 0.9 but continued, from 67's release, by an update of velocity 0.5.
    const struct {
        const char* name;
        bool cancelled;
        std::vector<std::string> stream;  // after releasing 64 with 60 held
        float velocity;                   // of the event that gives 60 its pitch
    } cases[] = {
        {"live: the update's velocity", false, {"on 60", "up 64 @0", "up 67 @1", "up 64 @2", "up 60 @3"}, 0.5f},
        // The note was cut by the voice limits: 60 starts anew, with 64's own velocity.
        {"cancelled: the key's velocity", true, {"on 60 <64"}, 0.9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        performer->setLegato();
        performer->keyOn(0, 60, 0.3f);
        performer->keyOn(0, 64, 0.9f);
        performer->keyOn(0, 67, 0.5f);
        // Key 67 hands its event's velocity of 0.5 to the update that returns to 64. Releasing 64
        // then passes on that 0.5 while the event is live; once it has been cancelled, the 0.9
        // stored at the press of 64 is used. The 0.3 of key 60 plays no part in either case.
        performer->keyOff(0, 67);
        // The note must have a voice before the voice limit can cut it.
        render();
        if (c.cancelled) cancelAllVoices();
        performer->keyOff(engine->getNow(), 64);
        EXPECT_THAT(stream(), ElementsAreArray(c.stream));
        // The list is in queueing order, so the last entry is the event that the release has just
        // made.
        EXPECT_FLOAT_EQ(queued().back()->velocity, c.velocity);
        EXPECT_TRUE(performer->getKey(60).active);
        EXPECT_EQ(performer->getLastKey(), 60);
        render();
        EXPECT_EQ(engine->countActiveVoices(), 1);
    }
}

// No live note is left to retune, so the press queues a note-on, here without a slide key. Key 60
// loses its active flag although it has not been released.
TEST_F(PerformerTest, LegatoPressAfterACancelledNoteStartsItsOwnNote) {
    performer->setLegato();
    performer->keyOn(0, 60, 1.0f);
    render();
    cancelAllVoices();
    performer->keyOn(engine->getNow(), 64, 1.0f);
    EXPECT_THAT(stream(), ElementsAre("on 64"));
    EXPECT_TRUE(performer->getKey(64).active);
    EXPECT_FALSE(performer->getKey(60).active);
    render();
    EXPECT_EQ(engine->countActiveVoices(), 1);
}

TEST_F(PerformerTest, AKeyTheEngineCouldNotQueueStaysSilent) {
    std::vector<EventRef> fill;
    // Takes the entire pool straight from the engine, with a start time far ahead. The check below
    // that the last request succeeded shows that the pool is full at exactly this point, so the
    // performer's next request is refused.
    for (int32_t i = 0; i < AudioEngine::kEventPoolSize; ++i)
        fill.push_back(engine->putOnEvent(1 << 20, 50, -1, 1.0f, 1.0f, 0.5f, synth.get()));
    ASSERT_FALSE(fill.back().isNull());

    performer->keyOn(0, 60, 1.0f);
    // The press still enters the key map and becomes the last key; just the active flag stays off.
    // That flag, not the map, decides whether another press counts as double.
    EXPECT_FALSE(performer->getKey(60).active);
    EXPECT_TRUE(performer->getKeyMap().isKeyOn(60));
    EXPECT_EQ(performer->getLastKey(), 60);
    performer->keyOn(0, 60, 1.0f);  // not sounding, so not a double press
    EXPECT_TRUE(warnings().empty());
    performer->keyOff(0, 60);
    EXPECT_EQ(performer->getKeyMap().keysOn(), 0);
}

// Auto-play and the arpeggiator's hand-over ---------------------------------------------------------

TEST_F(PerformerTest, UnderAutoPlayKeysOnlyEnterTheMap) {
    synth->autoPlay = true;
    performer->keyOn(0, 60, 0.6f);
    performer->keyOn(0, 64, 0.7f);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(performer->getKeyMap().keysOn(), 2);
    EXPECT_EQ(performer->getLastKey(), 64);
    // The velocity is stored although no event carries it, and the map is marked as changed, so
    // the held keys can be played from this state alone.
    EXPECT_FLOAT_EQ(performer->getKey(60).velocity, 0.6f);
    EXPECT_TRUE(performer->getKeyMap().isChanged());
    performer->keyOff(0, 64);
    performer->keyOff(0, 60);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(performer->getLastKey(), -1);
}

TEST_F(PerformerTest, FinishEventsForKeyEndsTheNotesAndKeepsTheKeyHeld) {
    synth->setUnison(kUnison2, 0.1f);
    performer->keyOn(0, 60, 1.0f);
    performer->finishEventsForKey(1000, 60);
    EXPECT_THAT(stream(), ElementsAre("on 60", "on 60", "off @0", "off @1"));
    // A delay of 0.1 is 100 samples, so the second copy ends at 1000 + 100 = 1100, which the
    // raster turns into 9 x 128 = 1152.
    EXPECT_EQ(queued()[3]->time, engine->roundToRaster(1100));
    EXPECT_TRUE(performer->getKeyMap().isKeyOn(60));
    EXPECT_FALSE(performer->getKey(60).active);
    performer->finishEventsForKey(2000, 60);  // already silent
    // The key is still in the map, so this is an ordinary release, but its notes have been ended
    // and no second note-off may follow. The total stays at two starts and two ends.
    performer->keyOff(3000, 60);
    EXPECT_EQ(queued().size(), 4u);
}

TEST_F(PerformerTest, UserDataIsKeptPerKey) {
    int a = 0, b = 0;
    EXPECT_EQ(performer->getUserData(5), nullptr);
    performer->setUserData(5, &a);
    // 127 is the highest key of a performer with 128 keys.
    performer->setUserData(127, &b);
    EXPECT_EQ(performer->getUserData(5), &a);
    EXPECT_EQ(performer->getUserData(127), &b);
    performer->keyOn(0, 5, 1.0f);
    performer->keyOff(0, 5);
    EXPECT_EQ(performer->getUserData(5), &a);
}

using PerformerDeathTest = PerformerTest;

TEST_F(PerformerDeathTest, KeysOutsideThePerformerAreBrokenInvariants) {
    // EXPECT_DEATH matches its text as a regular expression against the failed check's message, so
    // these strings must follow the wording of the performer's checks, and parentheses need
    // escaping. Each statement runs in a child process, which leaves the fixture intact for the
    // next line.
    const char* const kRange = "keyNumber >= 0 && keyNumber < numKeys";
    EXPECT_DEATH(performer->keyOn(0, 128, 1.0f), kRange);
    EXPECT_DEATH(performer->keyOn(0, -1, 1.0f), kRange);
    EXPECT_DEATH(performer->keyOff(0, 128), kRange);
    EXPECT_DEATH(performer->setUserData(200, nullptr), kRange);
    EXPECT_DEATH(performer->getUserData(-3), kRange);
    // The key number is in range here; the call fails because 60 is not held.
    EXPECT_DEATH(performer->finishEventsForKey(0, 60), "keyMap.isKeyOn\\(key\\)");
    EXPECT_DEATH(performer->setMode(3), "m >= 0 && m < kModeCount");
}

}  // namespace
