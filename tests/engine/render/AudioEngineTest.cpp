// The render loop: queueing and the raster, delivery timing, voice allocation, steals and
// limits, stale event references, the pool's bookkeeping, mixing, clipping and chunk order.
#include "engine/render/AudioEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/render/AudioVoice.h"
#include "engine/core/RtWarn.h"
#include "support/RenderStubs.h"

using namespace orvo;

using rendertest::CallLog;
using rendertest::StubAutoPlayer;
using rendertest::StubInstrument;
using rendertest::StubSequencer;
using ::testing::ElementsAre;

namespace {

// Two rasters of the 128 frames that SetUp chooses, so a note in a chunk rendered by render() can
// start at frame 0 or frame 128.
constexpr uint32_t kChunk = 256;
constexpr int32_t kLevel16 = 8191;  // int(0.25 x 32767): one stub voice holding its note

// Where collectWarning puts its text. warnings() points it at a local vector just for the drain
// and sets it back to null, as the vector is gone once the caller has dropped it.
std::vector<std::string>* warnSink = nullptr;
void collectWarning(const char* text) {
    if (warnSink) warnSink->push_back(text);
}

class EngineTest : public ::testing::Test {
protected:
    // Messages left over from an earlier test are drained into a callback that ignores them, so
    // warnings() later returns just what this test caused.
    void SetUp() override {
        orvo::rtWarnDrain([](const char*) {});
        make(128, 8);
    }

    // Tests call this again for another raster or voice count, as both are given to the
    // constructor. The engine is replaced before the instrument, so the old engine goes while the
    // instrument it points to still exists. The active limit is set to the voice count: no note is
    // cancelled by a limit until a test lowers it.
    void make(int32_t raster, int32_t voices, int32_t generators = 8) {
        log.clear();
        engine = std::make_unique<AudioEngine>(44100.0f, 2, 256, raster, voices);
        synth = std::make_unique<StubInstrument>(generators, &log);
        synth->setRecordFlag(true);
        engine->addInstrument(0, synth.get());
        engine->setMaxVoicesActive(voices);
    }

    // The buffer is filled with a non-zero pattern first, so a sample that calc() fails to write
    // cannot pass for silence. The result is that of calc(): whether a note started on an
    // instrument marked for recording.
    bool render(uint32_t frames = kChunk, float* record = nullptr) {
        out.assign(2 * frames, 0x5555);
        return engine->calc(out.data(), frames, record, 10);
    }

    // A null instrument stands for synth here, so a test of a missing instrument has to call
    // putOnEvent itself. Slide key -1 asks for no glide.
    EventRef on(int64_t time, int32_t key, AudioInstrument* inst = nullptr) {
        return engine->putOnEvent(time, key, -1, 0.8f, 1.0f, 0.5f, inst ? inst : synth.get());
    }

    // Draining empties the queue, so a second call in the same test returns just the messages that
    // came after the first.
    std::vector<std::string> warnings() {
        std::vector<std::string> w;
        warnSink = &w;
        orvo::rtWarnDrain(collectWarning);
        warnSink = nullptr;
        return w;
    }

    // Counts the records in the pool's used list. That covers events still waiting for their time
    // and events held by sounding voices, as a voice keeps its chain until it ends.
    size_t poolUsed() const {
        size_t n = 0;
        for (auto* s = engine->getEventPool().getFirstUsed(); s; s = s->next) ++n;
        return n;
    }

    // Keys of the voices of the active list, least recently addressed first.
    std::vector<int32_t> activeKeys() const {
        // The key read is that of the note-on, so a retuned note keeps its place under its first
        // key: started at 60 and updated to 62, it is still listed as 60.
        std::vector<int32_t> keys;
        for (AudioVoice* v = engine->getFirstVoice(); v; v = v->getNextVoice()) keys.push_back(v->getOnEvent()->key);
        return keys;
    }

    // Keys in the order in which generators were started, since the log was last cleared. render()
    // does not clear it, so a test that wants one chunk's starts clears it beforehand.
    std::vector<int32_t> initKeys() const {
        std::vector<int32_t> keys;
        for (const auto& c : log)
            if (c.what == "init") keys.push_back(c.key);
        return keys;
    }

    // With no release frames a generator finishes as soon as its off arrives. Without this call
    // the tests count on released voices staying in the active list.
    void releaseEndsAtOnce(StubInstrument& inst) {
        for (int32_t i = 0; i < inst.getGeneratorCount(); ++i) inst.gen(i).releaseFrames = 0;
    }

    // Declared before synth, which holds a pointer to it, so it is destroyed after synth. make()
    // clears it in place and the pointer stays valid.
    CallLog log;
    std::unique_ptr<AudioEngine> engine;
    // The engine gets the raw pointer; ownership stays here.
    std::unique_ptr<StubInstrument> synth;
    std::vector<int16_t> out;
};

// Queueing ------------------------------------------------------------------------------------

TEST_F(EngineTest, QueuedTimesRoundUpToTheRaster) {
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int32_t raster;
        int64_t time, stored;
    };
    // Rounding goes towards positive infinity, also below zero: -1 becomes 0 and -129 becomes
    // -128. The largest time has no multiple above it that fits: kMax % 128 is 127, so it goes
    // down by 127 rather than overflowing.
    const Case cases[] = {
        {128, 0, 0},       {128, 1, 128},     {128, 127, 128},   {128, 128, 128},  {128, 129, 256},
        {256, 1, 256},     {256, 256, 256},   {256, 257, 512},   {128, -1, 0},     {128, -128, -128},
        {128, -129, -128}, {128, kMax, kMax - kMax % 128},
    };
    for (const Case& c : cases) {
        make(c.raster, 8);
        const EventRef e = on(c.time, 60);
        ASSERT_TRUE(e.isLive());
        EXPECT_EQ(e.get()->time, c.stored) << "raster " << c.raster << ", time " << c.time;
        // Followers round the same way.
        EXPECT_EQ(engine->putOffEvent(c.time, e, 0.0f).get()->time, c.stored);
        // This update names the note-on although a release already follows it. Queueing accepts
        // that; whether a follower continues the chain is decided when it is delivered.
        EXPECT_EQ(engine->putUpdateEvent(c.time, e, 62, 0.5f, 1.0f, 0.5f).get()->time, c.stored);
    }
}

TEST_F(EngineTest, QueueingFillsTheEventsAndChainsFollowersToTheirNote) {
    // The counter is static and goes on across engines and tests, so the expected ids are taken
    // relative to its present value.
    const int32_t firstId = AudioEvent::nextId;
    const EventRef a = engine->putOnEvent(0, 60, 58, 0.8f, 1.01f, 0.25f, synth.get());
    const EventRef b = on(0, 64);
    const EventRef up = engine->putUpdateEvent(0, a, 62, 0.6f, 1.02f, 0.75f);
    // The release names the update, not the note-on: a follower has to point at the last event of
    // its note, which is what prevEvent records below.
    const EventRef off = engine->putOffEvent(0, up, 0.3f);

    const AudioEvent* e = a.get();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, firstId);
    EXPECT_EQ(b.get()->id, firstId + 1);
    EXPECT_EQ(e->type, kEventNoteOn);
    EXPECT_EQ(e->status, kEventInitialized);
    EXPECT_EQ(e->key, 60);
    EXPECT_EQ(e->slideKey, 58);
    EXPECT_FLOAT_EQ(e->velocity, 0.8f);
    EXPECT_FLOAT_EQ(e->pitchFactor, 1.01f);
    EXPECT_FLOAT_EQ(e->pan, 0.25f);
    EXPECT_EQ(e->instrument, synth.get());
    EXPECT_EQ(e->prevEvent, nullptr);

    // Followers carry the id of their note, even though another note was queued in between.
    EXPECT_EQ(up.get()->id, firstId);
    EXPECT_EQ(up.get()->type, kEventUpdate);
    EXPECT_EQ(up.get()->prevEvent, a.get());
    EXPECT_EQ(up.get()->key, 62);
    EXPECT_FLOAT_EQ(up.get()->velocity, 0.6f);
    EXPECT_EQ(off.get()->id, firstId);
    EXPECT_EQ(off.get()->type, kEventNoteOff);
    EXPECT_EQ(off.get()->prevEvent, up.get());
    EXPECT_FLOAT_EQ(off.get()->velocity, 0.3f);

    // Every queued event is ready for the render loop, in queueing order.
    std::vector<const AudioEvent*> used;
    // The used list is walked from its oldest entry, so its order is the order of the put calls,
    // with followers of different notes mixed in.
    for (auto* s = engine->getEventPool().getFirstUsed(); s; s = s->next) {
        EXPECT_TRUE(s->ready);
        used.push_back(s->element);
    }
    EXPECT_THAT(used, ElementsAre(a.get(), b.get(), up.get(), off.get()));
}

TEST_F(EngineTest, KeysOutsideTheScaleAndMissingInstrumentsQueueNothing) {
    // 65536 + 60 would pass as key 60, and the smallest integer as key 0, if the value were cut to
    // 16 bits before the range check.
    for (int32_t key : {-1, 128, 200, 65536 + 60, std::numeric_limits<int32_t>::min()}) {
        EXPECT_TRUE(on(0, key).isNull()) << key;
    }
    // Called directly because on() would replace the null instrument with synth.
    EXPECT_TRUE(engine->putOnEvent(0, 60, -1, 1.0f, 1.0f, 0.5f, nullptr).isNull());
    const EventRef a = on(0, 60);
    for (int32_t key : {-1, 128, 1000}) EXPECT_TRUE(engine->putUpdateEvent(0, a, key, 1.0f, 1.0f, 0.5f).isNull()) << key;
    EXPECT_TRUE(engine->putOffEvent(0, EventRef(), 0.0f).isNull());
    EXPECT_TRUE(engine->putUpdateEvent(0, EventRef(), 60, 1.0f, 1.0f, 0.5f).isNull());
    EXPECT_EQ(poolUsed(), 1u);  // only the accepted note-on took an event

    // A slide key outside the scale means no glide; the note itself sounds.
    const EventRef slid = engine->putOnEvent(0, 60, 300, 1.0f, 1.0f, 0.5f, synth.get());
    EXPECT_EQ(slid.get()->slideKey, -1);
    render();
    // The two starts are the accepted note and the one with the bad slide key. None of the refused
    // notes reached a generator.
    EXPECT_EQ(initKeys(), (std::vector<int32_t>{60, 60}));
}

TEST_F(EngineTest, AFullPoolQueuesNothingAndLosesNothingQueued) {
    std::vector<EventRef> refs;
    for (int32_t i = 0; i < AudioEngine::kEventPoolSize; ++i) {
        // No chunk is rendered in this test, so no record returns to the pool and the last
        // accepted note takes the last free one.
        refs.push_back(on(1 << 20, 60));
        ASSERT_FALSE(refs.back().isNull());
    }
    EXPECT_TRUE(on(0, 61).isNull());
    // Followers need a record of their own, so they are refused as well, and the note they name
    // stays live.
    EXPECT_TRUE(engine->putOffEvent(0, refs[0], 0.0f).isNull());
    EXPECT_TRUE(engine->putUpdateEvent(0, refs[0], 62, 1.0f, 1.0f, 0.5f).isNull());
    for (const EventRef& r : {refs.front(), refs.back()}) EXPECT_TRUE(r.isLive());
    EXPECT_EQ(poolUsed(), static_cast<size_t>(AudioEngine::kEventPoolSize));
}

// Delivery timing -----------------------------------------------------------------------------

// Left-channel samples of the last chunk.
std::vector<int16_t> leftOf(const std::vector<int16_t>& out) {
    // Stereo frames are interleaved left, right, so the even indices are the left channel.
    std::vector<int16_t> l;
    for (size_t i = 0; i < out.size(); i += 2) l.push_back(out[i]);
    return l;
}

TEST_F(EngineTest, DueEventsStartAtTheirFrameAndThePastStartsAtTheChunksFirstFrame) {
    struct Case {
        int64_t queuedAt;  // sample time given to putOnEvent
        int32_t chunk;     // the chunk the note starts in (chunks of 256 frames from 0)
        int32_t frame;     // its first sounding frame in that chunk
    };
    // A queued time is first rounded up to the raster, then split into chunk and frame: 300
    // becomes 384, which is chunk 1 (from 256) at frame 128; 513 becomes 640, chunk 2 at frame
    // 128; 255 becomes 256, the first frame of chunk 1.
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 128}, {128, 0, 128}, {255, 1, 0}, {256, 1, 0}, {300, 1, 128}, {513, 2, 128},
    };
    for (const Case& c : cases) {
        make(128, 8);
        on(c.queuedAt, 60);
        for (int32_t chunk = 0; chunk <= c.chunk; ++chunk) {
            render();
            const std::vector<int16_t> l = leftOf(out);
            // In the chunks before the note's own, the start is put past the last frame, so the
            // whole chunk is expected to be silent.
            const int32_t from = chunk == c.chunk ? c.frame : static_cast<int32_t>(kChunk);
            for (int32_t f = 0; f < static_cast<int32_t>(kChunk); ++f)
                ASSERT_EQ(l[f], f >= from ? kLevel16 : 0) << "queued at " << c.queuedAt << ", chunk " << chunk << ", frame " << f;
        }
    }

    // An event whose time has passed starts at the first frame of the next chunk.
    make(128, 8);
    render();
    render();
    const EventRef late = on(100, 60);
    // Queueing just rounds; two chunks have passed, so the engine stands at 512. It is delivery
    // that moves the stored time from 128 to 512.
    EXPECT_EQ(late.get()->time, 128);
    render();
    EXPECT_EQ(late.get()->time, 512);
    EXPECT_EQ(log.back().what, "calc");
    EXPECT_EQ(leftOf(out).front(), kLevel16);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(std::find_if(log.begin(), log.end(), [](const auto& c) { return c.what == "init"; })->time, 512);
}

TEST_F(EngineTest, ANoteSplitsAtItsOffInsideTheChunk) {
    // The stub's level after its off is made louder than the held level, so the split can be seen
    // in the samples: 0.5 x 32767 is 16383.5, cut to 16383.
    synth->gen(0).offLevel = 0.5f;
    const EventRef a = on(0, 60);
    engine->putOffEvent(128, a, 0.0f);
    render();
    const std::vector<int16_t> l = leftOf(out);
    for (int32_t f = 0; f < 256; ++f) ASSERT_EQ(l[f], f < 128 ? kLevel16 : 16383) << f;
    // The odd indices are the right channel; i / 2 is the frame, so both channels must change at
    // frame 128.
    for (size_t i = 1; i < out.size(); i += 2) ASSERT_EQ(out[i], i / 2 < 128 ? kLevel16 : 16383) << i;
}

TEST_F(EngineTest, AFollowerWaitsWhileItsNoteIsStillQueued) {
    // The release is queued for a time before its note's start: it waits for the note.
    const EventRef a = on(512, 60);
    const EventRef off = engine->putOffEvent(0, a, 0.0f);
    render();
    render();
    EXPECT_TRUE(activeKeys().empty());
    // The release was due in the first chunk. With no voice for its note yet it stays queued and
    // is neither attached nor discarded.
    EXPECT_EQ(off.get()->voice, nullptr);
    // The third chunk starts at 512: the note gets its voice and the waiting release is attached
    // to it in the same chunk.
    render();
    EXPECT_THAT(activeKeys(), ElementsAre(60));
    EXPECT_EQ(engine->getVoice(0)->getOffEvent(), off.get());
}

TEST_F(EngineTest, AFollowerThatDoesNotContinueTheChainIsDiscardedWithAMessage) {
    const EventRef a = on(0, 60);
    // Both releases name the note-on. Once the first is delivered it is the voice's last added
    // event, so the second, whose previous event is still the note-on, no longer fits and is
    // discarded.
    const EventRef firstOff = engine->putOffEvent(256, a, 0.0f);
    const EventRef secondOff = engine->putOffEvent(256, a, 0.0f);  // follows the note-on, not the first off
    const EventRef update = engine->putUpdateEvent(512, firstOff, 62, 1.0f, 1.0f, 0.5f);  // after the off
    render();
    render();
    EXPECT_THAT(warnings(), ElementsAre("voice last added event is not prev event!\n"));
    EXPECT_TRUE(firstOff.isLive());
    EXPECT_FALSE(secondOff.isLive());
    render();
    EXPECT_FALSE(update.isLive());  // the voice already has its release
    // The note-on and its first release: the release of the stub does not end, so the voice keeps
    // both.
    EXPECT_EQ(poolUsed(), 2u);
    EXPECT_THAT(initKeys(), ElementsAre(60));
    // The discarded update must not reach the generator either.
    for (const auto& c : log) EXPECT_NE(c.what, "update");
}

// Allocation and steals -----------------------------------------------------------------------

TEST_F(EngineTest, StealsTakeTheVoiceWhereTheSearchStartedAndReturnItsEvents) {
    // Two voices, both taken in the first chunk, so a third note can start only by a steal.
    make(128, 2);
    const EventRef a = on(0, 60);
    const EventRef b = on(0, 62);
    render();
    // The record's address is taken while the reference is live, so the state of the returned
    // record can still be read once the reference has gone stale.
    const AudioEvent* aEvent = a.get();
    const EventRef aOff = engine->putOffEvent(1024, a, 0.0f);  // queued before the steal, due later
    const EventRef c = on(256, 64);
    log.clear();
    render();
    EXPECT_THAT(warnings(), ElementsAre("Voice overflow!\n"));
    EXPECT_EQ(engine->getVoice(0)->getOnEvent(), c.get());
    EXPECT_EQ(engine->getVoice(1)->getOnEvent(), b.get());
    // The stolen voice goes to the end of the active list with its new note, so 62 is now the
    // least recently addressed.
    EXPECT_THAT(activeKeys(), ElementsAre(62, 64));
    // The stolen note's generator was let go before the new note took one.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].what, "reset");
    EXPECT_THAT(initKeys(), ElementsAre(64));

    // Its events went back to the pool, cleared, and stay untouched.
    EXPECT_FALSE(a.isLive());
    EXPECT_EQ(aEvent->status, kEventIdle);
    EXPECT_EQ(aEvent->type, kEventCleared);
    // The reference still names the record, but the note is gone, so nothing is queued. Otherwise
    // a late key release could act on whatever note takes that record next.
    EXPECT_TRUE(engine->putOffEvent(512, a, 0.0f).isNull());
    EXPECT_TRUE(engine->putUpdateEvent(512, a, 65, 1.0f, 1.0f, 0.5f).isNull());

    // The next steal takes the following voice.
    const EventRef d = on(512, 65);
    render();
    EXPECT_THAT(warnings(), ElementsAre("Voice overflow!\n"));
    EXPECT_EQ(engine->getVoice(1)->getOnEvent(), d.get());
    EXPECT_FALSE(b.isLive());

    // The release queued before the steal is discarded when due, and touches no other note.
    for (int i = 0; i < 3; ++i) render();
    EXPECT_FALSE(aOff.isLive());
    EXPECT_EQ(engine->getVoice(0)->getOffEvent(), nullptr);
    EXPECT_EQ(engine->getVoice(1)->getOffEvent(), nullptr);
    EXPECT_EQ(poolUsed(), 2u);  // the two sounding note-ons
}

TEST_F(EngineTest, ANoteWithoutAFreeGeneratorIsDroppedAndItsVoiceFreed) {
    // One generator and eight voices: what runs out here is the instrument's generators, not the
    // voices.
    StubInstrument sampler(1, &log, 0.0f);
    engine->addInstrument(2, &sampler);
    const EventRef a = on(0, 60, &sampler);
    const EventRef b = on(0, 62, &sampler);
    render();
    // The second note does get a voice, but no generator. It is dropped without ending the first,
    // and its voice and its event both go back.
    EXPECT_THAT(initKeys(), ElementsAre(60));
    EXPECT_THAT(activeKeys(), ElementsAre(60));
    EXPECT_TRUE(a.isLive());
    EXPECT_FALSE(b.isLive());
    EXPECT_EQ(poolUsed(), 1u);
    EXPECT_TRUE(engine->putOffEvent(256, b, 0.0f).isNull());
}

// Voice limits --------------------------------------------------------------------------------

struct LimitCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits, as
    // GoogleTest requires.
    const char* name;
    // Given to setMaxVoicesActive() after the notes are set up. Zero is a real limit and cancels
    // the counted voices.
    int32_t activeLimit;
    // Given to setMaxVoicesInRelease(). Unlike the active limit, zero means no limit here, as does
    // -1.
    int32_t releaseLimit;
    std::vector<int32_t> keys;      // notes started in this order, one per chunk
    std::vector<int32_t> released;  // keys given a note-off (their release never ends)
    std::vector<int32_t> updated;   // keys retuned after all notes started (moves them to the end)
    std::vector<int32_t> survivors; // keys of the active list after one more chunk
};

// GoogleTest prints a parameter in the test's listed name; without this, as raw bytes that
// hold pointers and so change from build to build.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class VoiceLimitTest : public EngineTest, public ::testing::WithParamInterface<LimitCase> {};

// Builds up the active list with the limits out of the way, then applies them in one chunk. The
// list is ordered by when a voice was last addressed, so starts, releases and updates each get a
// chunk of their own to make that order certain.
TEST_P(VoiceLimitTest, CancelsInTheOrderOfTheRules) {
    const LimitCase& c = GetParam();
    engine->setMaxVoicesActive(100);
    engine->setMaxVoicesInRelease(-1);
    // The reference is replaced by the newest event of its note, so a later follower continues the
    // chain. The cases never name a key as both released and updated, as an update after a release
    // would be discarded.
    std::vector<std::pair<int32_t, EventRef>> notes;
    for (int32_t key : c.keys) {
        // The engine's present time is the start of the next chunk and lies on the raster, so the
        // note starts in the very next render().
        notes.emplace_back(key, on(engine->getNow(), key));
        render();
    }
    for (auto& [key, ref] : notes) {
        if (std::find(c.released.begin(), c.released.end(), key) != c.released.end())
            ref = engine->putOffEvent(engine->getNow(), ref, 0.0f);
    }
    // Delivering a release moves its voice to the end of the list: after releasing 61 and 63 of 60
    // to 64 the order is 60, 62, 64, 61, 63.
    render();
    for (auto& [key, ref] : notes) {
        if (std::find(c.updated.begin(), c.updated.end(), key) != c.updated.end())
            ref = engine->putUpdateEvent(engine->getNow(), ref, key, 1.0f, 1.0f, 0.5f);
    }
    render();
    engine->setMaxVoicesActive(c.activeLimit);
    engine->setMaxVoicesInRelease(c.releaseLimit);
    // The setters cancel nothing themselves; the limits are applied inside this chunk.
    render();
    EXPECT_EQ(activeKeys(), c.survivors);
    render();  // the limits hold: nothing more is cancelled
    EXPECT_EQ(activeKeys(), c.survivors);
    // Cancelled notes gave their events back.
    size_t expected = 0;
    // Counts the chains hanging on the surviving voices. The pool must hold exactly these records:
    // more would be a leak, fewer would mean a sounding note lost its events.
    for (AudioVoice* v = engine->getFirstVoice(); v; v = v->getNextVoice())
        for (AudioEvent* e = v->getOnEvent(); e; e = e->nextEvent) ++expected;
    EXPECT_EQ(poolUsed(), expected);
}

// Released voices go first, from the front of the list. In ReleasedRunOutThenOldest five voices
// face a limit of two, so three must go: released 62, then 60 and 61. In ReleaseLimit the order is
// 62, 60, 61, 63 with three released and one allowed, so 60 and 61 go while 62, still held, is not
// touched.
INSTANTIATE_TEST_SUITE_P(
    Rules, VoiceLimitTest,
    ::testing::Values(
        LimitCase{"OldestReleasedFirst", 4, -1, {60, 61, 62, 63, 64}, {61, 63}, {}, {60, 62, 64, 63}},
        LimitCase{"OldestWhenNoneReleased", 4, -1, {60, 61, 62, 63, 64}, {}, {}, {61, 62, 63, 64}},
        LimitCase{"LeastRecentlyAddressedIsOldest", 4, -1, {60, 61, 62, 63, 64}, {}, {60}, {62, 63, 64, 60}},
        // Fewer released voices than the excess: the released go, then the oldest of the rest.
        LimitCase{"ReleasedRunOutThenOldest", 2, -1, {60, 61, 62, 63, 64}, {62}, {}, {63, 64}},
        LimitCase{"AllReleased", 2, -1, {60, 61, 62, 63}, {60, 61, 62, 63}, {}, {62, 63}},
        LimitCase{"ZeroLimitCancelsAll", 0, -1, {60, 61, 62}, {61}, {}, {}},
        LimitCase{"ReleaseLimit", 8, 1, {60, 61, 62, 63}, {60, 61, 63}, {}, {62, 63}},
        LimitCase{"ReleaseLimitAboveReleased", 8, 3, {60, 61, 62}, {60, 61}, {}, {62, 60, 61}},
        LimitCase{"ReleaseLimitZeroIsNoLimit", 8, 0, {60, 61, 62}, {60, 61}, {}, {62, 60, 61}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, VoicesOfInstrumentsWithoutLoadNeverCountNorAreCancelled) {
    // The third argument is the load, here zero. The voices of this instrument are left out of the
    // count.
    StubInstrument sampler(4, &log, 0.0f);
    engine->addInstrument(2, &sampler);
    engine->setMaxVoicesActive(2);
    // Five voices sound with a limit of two, yet none is cancelled, as just 60 and 61 count.
    for (int32_t k = 0; k < 3; ++k) on(0, 40 + k, &sampler);
    on(0, 60);
    on(0, 61);
    render();
    EXPECT_EQ(activeKeys(), (std::vector<int32_t>{40, 41, 42, 60, 61}));
    // Now three voices count, so one goes. Keys 40 to 42 are older than 60 but are passed over,
    // and 60 is the one cancelled.
    on(256, 62);
    render();
    EXPECT_EQ(activeKeys(), (std::vector<int32_t>{40, 41, 42, 61, 62}));
    engine->setMaxVoicesActive(0);
    render();
    EXPECT_EQ(activeKeys(), (std::vector<int32_t>{40, 41, 42}));
}

TEST_F(EngineTest, AReleaseOfANoteCancelledByTheLimitsIsDiscarded) {
    engine->setMaxVoicesActive(1);
    const EventRef a = on(0, 60);
    // A release already queued is not removed together with its note. It waits for its time at 512
    // and is discarded then, while a release queued after the cancel is refused at once.
    const EventRef aOff = engine->putOffEvent(512, a, 0.0f);  // queued while the note is live
    render();
    on(256, 61);
    render();
    EXPECT_THAT(activeKeys(), ElementsAre(61));
    EXPECT_TRUE(engine->putOffEvent(512, a, 0.0f).isNull());
    render();
    render();
    EXPECT_FALSE(aOff.isLive());
    // The stale release must not attach itself to the note that is still sounding.
    EXPECT_EQ(engine->getFirstVoice()->getOffEvent(), nullptr);
    EXPECT_EQ(poolUsed(), 1u);
}

TEST_F(EngineTest, ACancelFadeShorterThanOneRasterFadesTheNoteOutInTheOutput) {
    make(256, 8);
    // At full level the output shows the fade's gain directly, as gain x 32767.
    synth->gen(0).onLevel = 1.0f;
    on(0, 60);
    render();
    engine->setMaxVoicesActive(0);
    log.clear();
    render();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].what, "calc");
    EXPECT_EQ(log[0].frames, 128u);  // half a raster
    EXPECT_TRUE(activeKeys().empty());
    // The fade falls over the first 128 frames of the chunk, in pairs of samples in block
    // order; the rest of the chunk is silent.
    for (int32_t f = 0; f < 128; ++f) {
        for (int32_t ch = 0; ch < 2; ++ch) {
            const int32_t sample = f / 4 * 8 + ch * 4 + f % 4;  // in block order
            // Eight samples make a block: four left, then four right. Frame 5, right channel, is
            // sample 8 + 4 + 1 = 13, so pair 6 with gain 1 - 6 / 128, about 0.953. The last
            // sample, 255, is in pair 127 and has gain 1 / 128. Left and right of one frame thus
            // differ slightly in gain.
            const float gain = 1.0f - static_cast<float>(sample / 2) / 128.0f;
            ASSERT_NEAR(out[2 * f + ch], gain * 32767.0f, 1.0f) << "frame " << f << ", channel " << ch;
        }
    }
    for (size_t i = 256; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(poolUsed(), 0u);
}

// Stale references after the pool has wrapped ------------------------------------------------

class PoolWrapTest : public EngineTest {
protected:
    // As many voices and generators as notes per churned chunk, so a full chunk of 128 new notes
    // needs no steal.
    void SetUp() override {
        orvo::rtWarnDrain([](const char*) {});
        make(128, 128, 128);
    }

    // Plays short notes (cancelled by a voice limit of 0 in the chunk they start) until the
    // pool hands out the given record for a note-on; that note is kept sounding and returned.
    EventRef churnUntilReused(const AudioEvent* target) {
        // Four passes of the pool. If the record never comes back, the search ends with a failure
        // instead of running on.
        const int32_t maxChunks = 4 * AudioEngine::kEventPoolSize / 128;
        engine->setMaxVoicesActive(0);
        for (int32_t chunk = 0; chunk < maxChunks; ++chunk) {
            for (int32_t i = 0; i < 128; ++i) {
                const EventRef n = on(engine->getNow(), 30 + i % 40);
                // Compares record addresses: the same record handed out for a new note is what the
                // caller is waiting for.
                if (n.get() == target) {
                    engine->setMaxVoicesActive(1);  // the newest voice, this one, stays
                    render();
                    // The limit is lifted again so that later chunks leave the note alone, and the
                    // log is cleared so that the caller sees just what happens from here on.
                    engine->setMaxVoicesActive(128);
                    log.clear();
                    return n;
                }
            }
            // With a limit of zero the notes queued above start and are cancelled within this
            // chunk, so their records return to the pool and the next round moves further through
            // it.
            render();
            log.clear();
        }
        // This records a failure without leaving the function, so a default reference is returned
        // for the caller's assertions to catch.
        ADD_FAILURE() << "the pool never reused the record";
        return {};
    }
};

TEST_F(PoolWrapTest, KeptReferencesOfACancelledNoteNeverReachTheNoteThatReusesItsEvent) {
    const EventRef held = on(0, 60);
    render();
    const AudioEvent* record = held.get();
    engine->setMaxVoicesActive(0);  // the note is cancelled while its key is still held
    render();
    engine->setMaxVoicesActive(128);
    ASSERT_FALSE(held.isLive());

    const EventRef other = churnUntilReused(record);
    ASSERT_TRUE(other.isLive());
    // Both references now name the same record, so its address alone cannot tell the cancelled
    // note from the new one.
    ASSERT_EQ(other.get(), record);
    render();

    // The held key is released and retuned: nothing may reach the other note.
    EXPECT_TRUE(engine->putOffEvent(engine->getNow(), held, 0.0f).isNull());
    EXPECT_TRUE(engine->putUpdateEvent(engine->getNow(), held, 72, 1.0f, 1.0f, 0.5f).isNull());
    log.clear();
    render();
    // Rendering goes on, but no off, update or reset may reach a generator.
    for (const auto& c : log) EXPECT_EQ(c.what, "calc");
    AudioVoice* v = other.get()->voice;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getOffEvent(), nullptr);
    EXPECT_EQ(v->getLastAddedEvent(), other.get());
    EXPECT_EQ(poolUsed(), 1u);
}

TEST_F(PoolWrapTest, AQueuedReleaseOfACancelledNoteIsDiscardedAfterItsEventWasReused) {
    const EventRef held = on(0, 60);
    render();
    const AudioEvent* record = held.get();
    // Due after the churn, which takes at most one pass of the pool: 1,024 chunks of 128 notes.
    const int64_t releaseAt = int64_t{1100} * kChunk;
    // 1100 x 256 is 281,600 frames, later than the 1,024 chunks or 262,144 frames of one pass. The
    // time lies on the raster and is stored unchanged. The assertion on getNow() below checks that
    // the churn did finish in time.
    const EventRef release = engine->putOffEvent(releaseAt, held, 0.0f);
    engine->setMaxVoicesActive(0);
    render();

    const EventRef other = churnUntilReused(record);
    ASSERT_EQ(other.get(), record);
    ASSERT_LT(engine->getNow(), releaseAt);
    ASSERT_TRUE(release.isLive());

    // The release falls due: its note is gone, and the note now in its record plays on.
    while (engine->getNow() <= releaseAt) render();
    // The loop runs until the engine has passed releaseAt, so the chunk that begins exactly there
    // has been rendered.
    EXPECT_FALSE(release.isLive());
    ASSERT_TRUE(other.isLive());
    EXPECT_EQ(other.get()->voice->getOffEvent(), nullptr);
    EXPECT_EQ(poolUsed(), 1u);
}

// Bookkeeping of the pool ---------------------------------------------------------------------

TEST_F(EngineTest, ThePoolIsEmptyOnceAllNotesEnded) {
    // Three voices with a limit of two, and two new notes in each chunk: steals, cancels, updates
    // and refused followers all occur together.
    make(128, 3);
    engine->setMaxVoicesActive(2);
    std::vector<EventRef> keys;
    for (int32_t i = 0; i < 12; ++i) {
        const int64_t t = engine->getNow();
        EventRef n = on(t, 50 + i);
        // n moves on to the update so that later followers of this note name its last event.
        if (i % 3 == 1) n = engine->putUpdateEvent(t + 128, n, 70 + i, 1.0f, 1.0f, 0.5f);
        if (i % 4 == 2) {
            const EventRef off = engine->putOffEvent(t + 128, n, 0.0f);
            engine->putOffEvent(t + 128, n, 0.0f);                       // a second release: discarded
            engine->putUpdateEvent(t + 256, off, 80, 1.0f, 1.0f, 0.5f);  // after the release: discarded
        }
        keys.push_back(n);
        // References of notes already stolen or cancelled are collected as well, so the releases
        // below also hit stale ones.
        keys.push_back(on(t, 90 + i));  // beyond three voices: steals; beyond two: cancels
        render();
    }
    // Every key is released; the releases end at once.
    releaseEndsAtOnce(*synth);
    // For a note that is gone this queues nothing; for one already released it queues a second
    // release that is discarded when delivered. Neither may leave a record behind.
    for (const EventRef& k : keys) engine->putOffEvent(engine->getNow(), k, 0.0f);
    for (int i = 0; i < 4; ++i) render();
    EXPECT_EQ(engine->getFirstVoice(), nullptr);
    EXPECT_EQ(engine->getLastVoice(), nullptr);
    EXPECT_EQ(poolUsed(), 0u);
    EXPECT_EQ(engine->getEventPool().getLastUsed(), nullptr);
    for (int32_t i = 0; i < synth->getGeneratorCount(); ++i) EXPECT_FALSE(synth->gen(i).isBusy()) << i;
    const std::vector<std::string> w = warnings();
    // Proves that the loop really caused steals, as otherwise the empty pool would say nothing
    // about them.
    EXPECT_NE(std::find(w.begin(), w.end(), "Voice overflow!\n"), w.end());
}

// The first chunk delivers the note-on and the update, while the release waits in the pool: three
// records. The second chunk delivers the release at its first frame, the generator ends at once,
// and the three go back together.
TEST_F(EngineTest, NotesThatEndByTheirReleaseReturnTheirWholeChain) {
    releaseEndsAtOnce(*synth);
    const EventRef a = on(0, 60);
    const EventRef up = engine->putUpdateEvent(128, a, 62, 1.0f, 1.0f, 0.5f);
    engine->putOffEvent(256, up, 0.0f);
    render();
    EXPECT_EQ(poolUsed(), 3u);
    EXPECT_THAT(activeKeys(), ElementsAre(60));
    render();
    EXPECT_TRUE(activeKeys().empty());
    EXPECT_EQ(poolUsed(), 0u);
    EXPECT_FALSE(synth->gen(0).isBusy());
}

// Output --------------------------------------------------------------------------------------

TEST(AudioEngineOutput, BlocksBecomeInterleavedClippedSixteenBitFramesAndRecordFloats) {
    AudioEngine engine(44100.0f, 2, 256, 128, 4);
    StubInstrument inst(1);
    inst.setRecordFlag(true);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // Per frame of one block: left and right values, and what they become.
    const float left[4] = {1.5f, -1.5f, nan, 0.5f};
    const float right[4] = {-0.5f, inf, -inf, 1.0f};
    // Samples are clipped to -1 to 1, then scaled by 32767 and cut towards zero: -0.5 gives
    // -16383, and full negative level gives -32767, not -32768. Infinities clip like large values
    // and a NaN becomes silence.
    const int16_t left16[4] = {32767, -32767, 0, 16383};
    const int16_t right16[4] = {-16383, 32767, -32767, 32767};
    const float leftClip[4] = {1.0f, -1.0f, 0.0f, 0.5f};
    const float rightClip[4] = {-0.5f, 1.0f, -1.0f, 1.0f};
    // No note is played. The master stage writes the test pattern straight into the instrument's
    // buffer, in blocks of four left samples followed by four right ones.
    inst.installMaster(0, nullptr).action = [&](float* buffer, uint32_t frames) {
        for (uint32_t block = 0; block < frames / 4; ++block)
            for (int k = 0; k < 4; ++k) {
                // Block 1 is halved, so its first frame has 1.5 / 2 = 0.75 on the left. The
                // scaling comes before the clipping, so that value passes unclipped.
                const float fade = 1.0f / static_cast<float>(block + 1);  // tells blocks apart
                buffer[block * 8 + k] = left[k] * (block == 0 ? 1.0f : fade);
                buffer[block * 8 + 4 + k] = right[k] * (block == 0 ? 1.0f : fade);
            }
    };
    engine.addInstrument(0, &inst);
    std::vector<int16_t> out(512);
    std::vector<float> record(512);
    engine.calc(out.data(), 256, record.data(), 10);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[2 * k], left16[k]) << k;
        EXPECT_EQ(out[2 * k + 1], right16[k]) << k;
        EXPECT_EQ(record[2 * k], leftClip[k]) << k;
        EXPECT_EQ(record[2 * k + 1], rightClip[k]) << k;
    }
    // Frame 4 is block 1's first frame, at half the values.
    EXPECT_EQ(out[8], 24575);    // 0.75
    // -0.25 x 32767 is -8191.75; cutting towards zero gives -8191, where rounding down would give
    // -8192.
    EXPECT_EQ(out[9], -8191);    // -0.25
    EXPECT_FLOAT_EQ(record[8], 0.75f);
    EXPECT_FLOAT_EQ(record[9], -0.25f);
    // The last frame, block 63's fourth.
    EXPECT_EQ(out[510], static_cast<int16_t>(static_cast<int32_t>(0.5f / 64.0f * 32767.0f)));
    // 32767 / 64 is 511.98, cut to 511.
    EXPECT_EQ(out[511], static_cast<int16_t>(static_cast<int32_t>(1.0f / 64.0f * 32767.0f)));
}

TEST(AudioEngineOutput, OtherChannelCountsInterleaveTheSameWay) {
    for (int16_t channels : {int16_t{1}, int16_t{3}}) {
        AudioEngine engine(44100.0f, channels, 256, 128, 4);
        // Built with the engine's channel count, as the block layout depends on it.
        StubInstrument inst(1, nullptr, 1.0f, 256, channels);
        inst.setRecordFlag(true);
        // Sample of frame f, channel c: (c + 1) x f / 1000, and 2.0 (clipped) at frame 255.
        const auto value = [](uint32_t f, int32_t c) { return f == 255 ? 2.0f : static_cast<float>((c + 1) * f) / 1000.0f; };
        // A block holds four samples of each channel in turn. With three channels, frame 5 of
        // channel 2 is written at 12 + 8 + 1 = 21 and must come out interleaved at 5 x 3 + 2 = 17.
        inst.installMaster(0, nullptr).action = [&](float* b, uint32_t frames) {
            for (uint32_t f = 0; f < frames; ++f)
                for (int32_t c = 0; c < channels; ++c) b[(f / 4) * 4 * channels + c * 4 + f % 4] = value(f, c);
        };
        engine.addInstrument(0, &inst);
        std::vector<int16_t> out(256 * channels);
        std::vector<float> record(256 * channels);
        engine.calc(out.data(), 256, record.data(), 10);
        for (uint32_t f = 0; f < 256; ++f)
            for (int32_t c = 0; c < channels; ++c) {
                // The values are never negative, so clipping at the top is enough here.
                const float clipped = std::min(value(f, c), 1.0f);
                ASSERT_EQ(out[f * channels + c], static_cast<int16_t>(static_cast<int32_t>(clipped * 32767.0f)))
                    << channels << " channels, frame " << f << ", channel " << c;
                ASSERT_EQ(record[f * channels + c], clipped);
            }
    }
}

TEST(AudioEngineOutput, TheBusesMixInstalledInstrumentsAndRecordOnlyMarkedOnes) {
    struct Case {
        // Whether the slot gets an instrument at all; a slot left out may lie between two filled
        // ones.
        bool fill[3];
        // The record flag. It affects the record bus alone: an unmarked instrument is still heard
        // in the output.
        bool marked[3];
        float expectOut, expectRecord;
    };
    // Different powers of two, so a sum shows which instruments are in it and is exact as a float:
    // 0.125 + 0.5 = 0.625 can only be slots 0 and 2.
    const float level[3] = {0.125f, 0.25f, 0.5f};
    const Case cases[] = {
        {{false, false, false}, {false, false, false}, 0.0f, 0.0f},
        {{true, false, false}, {true, false, false}, 0.125f, 0.125f},
        {{true, true, true}, {true, false, false}, 0.875f, 0.125f},
        {{true, true, true}, {false, false, false}, 0.875f, 0.0f},
        {{false, true, true}, {false, true, true}, 0.75f, 0.75f},
        {{true, false, true}, {false, false, true}, 0.625f, 0.5f},
    };
    for (const Case& c : cases) {
        AudioEngine engine(44100.0f, 2, 256, 128, 4);
        std::unique_ptr<StubInstrument> inst[3];
        for (int s = 0; s < 3; ++s) {
            if (!c.fill[s]) continue;
            inst[s] = std::make_unique<StubInstrument>(1);
            inst[s]->setRecordFlag(c.marked[s]);
            inst[s]->installMaster(s, nullptr).action = [l = level[s]](float* b, uint32_t n) {
                for (uint32_t i = 0; i < 2 * n; ++i) b[i] = l;
            };
            engine.addInstrument(s, inst[s].get());
        }
        // Both buffers start with a value that no case expects, so the case without instruments
        // shows that silence is really written.
        std::vector<int16_t> out(512, 7);
        std::vector<float> record(512, 7.0f);
        engine.calc(out.data(), 256, record.data(), 10);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], static_cast<int16_t>(static_cast<int32_t>(c.expectOut * 32767.0f))) << i;
            ASSERT_EQ(record[i], c.expectRecord) << i;
        }
    }
}

TEST(AudioEngineOutput, AddBuffers4AddsBlocksAndMayWriteInPlace) {
    alignas(16) float a[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    alignas(16) float b[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    alignas(16) float c[12] = {};
    // The count is in blocks of four floats: two blocks add the first eight values and leave the
    // last four of c at zero.
    AudioEngine::addBuffers4(a, b, c, 2);
    EXPECT_THAT(c, ElementsAre(11, 22, 33, 44, 55, 66, 77, 88, 0, 0, 0, 0));
    // The target is also the first source. The call before left a unchanged, so the sums start
    // from its first values: 9 + 90 = 99.
    AudioEngine::addBuffers4(a, b, a, 3);
    EXPECT_THAT(a, ElementsAre(11, 22, 33, 44, 55, 66, 77, 88, 99, 110, 121, 132));
    // A count of zero or below adds nothing; a[0] stays 11.
    AudioEngine::addBuffers4(a, b, a, 0);
    AudioEngine::addBuffers4(a, b, a, -1);
    EXPECT_EQ(a[0], 11);
}

// The chunk -----------------------------------------------------------------------------------

TEST_F(EngineTest, AChunkRunsSequencerAutoPlayersDeliveryLimitsVoicesMastersMixInOrder) {
    StubInstrument click(2, &log);
    engine->addInstrument(1, &click);
    StubSequencer seq(&log);
    StubAutoPlayer arp(&log);
    engine->setSequencer(&seq);
    synth->setAutoPlayer(&arp);
    engine->setMaxVoicesActive(1);
    // Queued from inside the running chunk, at its start time, and still delivered in that same
    // chunk, which shows that the sequencer runs before delivery.
    seq.action = [&](uint32_t) { on(engine->getNow(), 60); };
    arp.action = [&](uint32_t) { on(engine->getNow(), 62); };
    // Overwrites the first sample of the buffer. If the mix were taken before the masters, out[0]
    // would show the voice's level instead.
    synth->installMaster(0, &log).action = [](float* b, uint32_t) { b[0] = 0.5f; };
    click.installMaster(1, &log);
    render();

    std::vector<std::string> order;
    for (const auto& c : log) {
        std::string step = c.what;
        if (c.what == "init") step += " " + std::to_string(c.key);
        // Voices render into their instrument's buffer; a calc into another buffer is the fade of
        // a cancelled note.
        if (c.what == "calc") step += c.buffer == synth->getBuffer() ? " voice" : " fade";
        if (c.what == "master") step += " " + std::to_string(c.who);
        order.push_back(step);
    }
    // Both queued notes are delivered; the limit of one voice cancels the older with a fade
    // before the voices render; the masters run after the voices.
    EXPECT_THAT(order, ElementsAre("seq", "autoUpdate", "autoPerform", "init 60", "calc fade", "reset", "init 62",
                                   "calc voice", "master 0", "master 1"));
    // Entries 0 and 2 are the sequencer and autoPerform. Both get the length of the whole chunk,
    // not of one raster.
    EXPECT_EQ(log[0].frames, kChunk);
    EXPECT_EQ(log[2].frames, kChunk);
    EXPECT_EQ(out[0], 16383);  // the mix comes after the master
    EXPECT_THAT(activeKeys(), ElementsAre(62));
}

TEST_F(EngineTest, ChangedFlagsAreSeenDuringTheChunkAndClearedAtItsEnd) {
    StubSequencer seq(&log);
    engine->setSequencer(&seq);
    AudioParam& written = synth->getProgram()->group(0).param(3);
    AudioParam& byRack = synth->getProgram()->group(1).param(2);
    // One parameter is written during the chunk and the other before it starts. The master must
    // see both flags, so clearing them at the start of a chunk would lose the second.
    seq.action = [&](uint32_t) { written.setValue(0.7f); };
    bool seenByMaster = false;
    synth->installMaster(0, nullptr).action = [&](float*, uint32_t) {
        seenByMaster = written.isChanged() && byRack.isChanged();
    };
    byRack.setValue(0.3f);
    render();
    EXPECT_TRUE(seenByMaster);
    const AudioProgram& prg = *synth->getProgram();
    // The flags are checked over the whole program, not just for the two parameters written;
    // clearing a flag leaves the value in place.
    for (int32_t g = 0; g < prg.getNumParamGroups(); ++g)
        for (int32_t i = 0; i < prg.group(g).getNumParams(); ++i) ASSERT_FALSE(prg.group(g).param(i).isChanged()) << g << "/" << i;
    EXPECT_FLOAT_EQ(written.getValue(), 0.7f);
}

TEST_F(EngineTest, CalcReportsTheChunkInWhichANoteStartsOnARecordedInstrument) {
    StubInstrument click(2, &log);
    engine->addInstrument(1, &click);
    struct Case {
        bool synthNote, clickNote;
        bool expected;
    };
    // click is not marked for recording, so a note on it alone does not count, while a note on
    // synth counts whether or not click plays too.
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        // Notes of earlier cases go on sounding. That makes four voices by the end, two on each
        // instrument, within the eight voices and the two generators of click.
        if (c.synthNote) on(engine->getNow() + kChunk, 60);  // due in the next chunk, not this one
        if (c.clickNote) on(engine->getNow() + kChunk, 70, &click);
        EXPECT_FALSE(render());
        EXPECT_EQ(render(), c.expected) << c.synthNote << c.clickNote;
        EXPECT_FALSE(render());  // the note goes on sounding; no new start
    }
}

// Broken invariants ---------------------------------------------------------------------------

TEST(AudioEngineDeathTest, ChunksLongerThanTheBuffersAndBadSlotsStop) {
    AudioEngine engine(44100.0f, 2, 256, 128, 4);
    // Large enough for 512 stereo frames, so it is the engine's own limit of 256 that stops the
    // call.
    std::vector<int16_t> out(1024);
    // EXPECT_DEATH runs the call in a child process, so this engine remains usable for the checks
    // that follow. The pattern is the text of the failed condition: rewording the condition in the
    // engine means changing it here.
    EXPECT_DEATH(engine.calc(out.data(), 512, nullptr, 10), "N <= maxBufferLen");
    StubInstrument inst(1);
    // Slots run from 0 to 2, so 3 is the first index past the end.
    EXPECT_DEATH(engine.addInstrument(3, &inst), "idx >= 0 && idx < kMaxInstruments");
    EXPECT_DEATH(engine.getInstrument(-1), "idx >= 0 && idx < kMaxInstruments");
    StubInstrument small(1, nullptr, 1.0f, 128);  // its buffer cannot take a chunk of 256
    EXPECT_DEATH(engine.addInstrument(0, &small), "getMaxFrames");
}

}  // namespace
