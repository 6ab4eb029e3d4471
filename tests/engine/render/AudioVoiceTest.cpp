// A voice alone: segments at event times, generator calls and pitches, the end of a note,
// dropped notes, the cancel fade, the update ring and broken invariants.
#include "engine/render/AudioVoice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/render/AudioInstrument.h"
#include "engine/core/RtWarn.h"
#include "support/RenderStubs.h"

using namespace orvo;

using rendertest::Call;
using rendertest::CallLog;
using rendertest::StubInstrument;
using ::testing::ElementsAre;

namespace {

// Events built by hand, as the engine would deliver them.
class VoiceTest : public ::testing::Test {
protected:
    // Throws away warnings left by earlier tests, so the ring test counts just its own.
    void SetUp() override { orvo::rtWarnDrain([](const char*) {}); }

    // Builds an event without giving it to the voice, so a test can still change its fields or
    // pass it to a call that must fail. The vector holds pointers, so event addresses stay valid
    // while it grows.
    AudioEvent* event(int32_t type, int64_t time, int32_t key = 60) {
        events.push_back(std::make_unique<AudioEvent>());
        AudioEvent* e = events.back().get();
        e->clear();
        e->type = type;
        e->time = time;
        e->key = static_cast<int16_t>(key);
        e->slideKey = -1;
        e->pitchFactor = 1.0f;
        e->velocity = 0.75f;
        e->pan = 0.5f;
        e->instrument = &inst;
        e->status = kEventInitialized;
        // A note-on begins a chain; other types point back to the event built before them, whether
        // or not that one was given to a voice. setOff insists on this link.
        e->prevEvent = type == kEventNoteOn ? nullptr : last;
        e->id = 7;
        last = e;
        return e;
    }
    AudioEvent* noteOn(int64_t time, int32_t key = 60) {
        AudioEvent* e = event(kEventNoteOn, time, key);
        voice.setOn(e);
        return e;
    }
    AudioEvent* noteOff(int64_t time) {
        AudioEvent* e = event(kEventNoteOff, time);
        voice.setOff(e);
        return e;
    }
    AudioEvent* update(int64_t time, int32_t key) {
        AudioEvent* e = event(kEventUpdate, time, key);
        voice.addUpdate(e);
        return e;
    }

    // The calls of the last render, as "what@frame+frames" with frames counted from the buffer.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const Call& c : log) {
            std::string s = c.what;
            // The pointer difference counts floats, and halving it gives stereo frames: a buffer
            // 256 floats in with 128 frames reads "@128+128". This has meaning only for pointers
            // into the instrument's buffer.
            if (c.buffer) s += "@" + std::to_string((c.buffer - inst.getBuffer()) / 2) + "+" + std::to_string(c.frames);
            out.push_back(s);
        }
        return out;
    }

    // Walks a returned chain from its head and also checks that the events no longer refer to a
    // voice.
    std::vector<int32_t> chainStatuses(AudioEvent* chain) const {
        std::vector<int32_t> s;
        for (AudioEvent* e = chain; e; e = e->nextEvent) {
            EXPECT_EQ(e->voice, nullptr);
            s.push_back(e->status);
        }
        return s;
    }

    int32_t bufferFloats() const { return inst.getChannels() * inst.getMaxFrames(); }

    CallLog log;
    // Takes the address of log, which is therefore declared first.
    StubInstrument inst{2, &log};
    AudioVoice voice{44100.0f, 2};
    std::vector<std::unique_ptr<AudioEvent>> events;
    AudioEvent* last = nullptr;
};

TEST_F(VoiceTest, ChunksSplitAtTheEventTimes) {
    struct Case {
        const char* name;
        int64_t on, update, off;  // -1: none
        std::vector<std::vector<std::string>> chunks;  // calls per chunk of 256 frames from 0
    };
    // A chunk covers its start but not its end, so an off at 256 belongs to the second chunk.
    // Events at 64 and 192 cut 256 frames into 64, 128 and 64. When on and off share a time, the
    // generator is started and released with no empty calc between.
    const Case cases[] = {
        {"OnAtZero", 0, -1, -1, {{"init", "calc@0+256"}}},
        {"OnInside", 128, -1, -1, {{"init", "calc@128+128"}}},
        {"OffInside", 0, -1, 128, {{"init", "calc@0+128", "startOff", "calcOff@128+128"}}},
        {"OnAndOffTogether", 128, -1, 128, {{"init", "startOff", "calcOff@128+128"}}},
        {"UpdateThenOff", 0, 64, 192,
         {{"init", "calc@0+64", "update", "calc@64+128", "startOff", "calcOff@192+64"}}},
        {"AcrossChunks", 128, -1, 384,
         {{"init", "calc@128+128"}, {"calc@0+128", "startOff", "calcOff@128+128"}, {"calcOff@0+256"}}},
        {"OffAtTheChunksEnd", 0, -1, 256, {{"init", "calc@0+256"}, {"startOff", "calcOff@0+256"}}},
        {"LaterChunk", 320, -1, -1, {{}, {"init", "calc@64+192"}}},
    };
    for (const Case& c : cases) {
        voice.freeVoice();  // ends the previous case's note before its events go
        // Lets go of the returned chain before the events are deleted; otherwise the voice would
        // keep pointers into freed memory.
        voice.takeChainToReturn();
        events.clear();
        for (int32_t g = 0; g < 2; ++g) inst.gen(g).reset();
        noteOn(c.on);
        if (c.update >= 0) update(c.update, 64);
        if (c.off >= 0) noteOff(c.off);
        for (size_t k = 0; k < c.chunks.size(); ++k) {
            log.clear();
            voice.calc(256, static_cast<int64_t>(k) * 256, nullptr, 10);
            std::vector<std::string> seen;
            // Resets are left out because the cases describe how a chunk is split, not when
            // generators are cleared.
            for (const std::string& s : calls())
                if (s != "reset") seen.push_back(s);
            EXPECT_EQ(seen, c.chunks[k]) << c.name << ", chunk " << k;
        }
        // The stub's default release outlasts even the longest case, which renders 384 frames
        // after its off.
        EXPECT_TRUE(voice.isSounding()) << c.name;
    }
}

TEST_F(VoiceTest, GeneratorsGetTheNotesPitchesVelocityAndTime) {
    // The reference pitch is static and shared by all events, so it is set here for the expected
    // frequencies to hold.
    AudioEvent::masterTune440 = 440.0f;
    struct Case {
        int32_t key, slideKey;
        float pitchFactor;
        float frequency, glide;
    };
    // Twelve keys double the frequency, so 81 is 880 and 57 is 220. The pitch factor scales both
    // the note and the glide start: 440 * 1.01 = 444.4. A slide key of -1 or 0 gives a glide start
    // of 0, while 1 is the lowest tested key that glides.
    const Case cases[] = {
        {69, -1, 1.0f, 440.0f, 0.0f},
        {81, 69, 1.0f, 880.0f, 440.0f},
        {57, 0, 1.0f, 220.0f, 0.0f},  // slide key 0 does not glide
        {69, 1, 1.01f, 444.4f, 440.0f * AudioEvent::scale[1] * 1.01f},
    };
    for (const Case& c : cases) {
        voice.freeVoice();  // ends the previous case's note before its events go
        voice.takeChainToReturn();
        events.clear();
        inst.gen(0).reset();
        inst.gen(1).reset();
        log.clear();
        // Uses event() instead of noteOn() so that the fields are complete before the voice
        // receives the note.
        AudioEvent* e = event(kEventNoteOn, 128, c.key);
        e->slideKey = static_cast<int16_t>(c.slideKey);
        e->pitchFactor = c.pitchFactor;
        e->velocity = 0.3f;
        e->pan = 0.2f;
        voice.setOn(e);
        voice.calc(256, 0, nullptr, 10);
        const auto& g = *voice.getGenerator();
        EXPECT_NEAR(g.frequency, c.frequency, 0.01f) << c.key;
        EXPECT_FLOAT_EQ(g.glideStartFrequency, c.glide) << c.key;
        EXPECT_EQ(g.key, c.key);
        EXPECT_EQ(g.slideKey, c.slideKey);
        EXPECT_FLOAT_EQ(g.velocity, 0.3f);
        EXPECT_FLOAT_EQ(g.pan, 0.2f);
        // The generator gets the event's own time, not the chunk's start, which is 0 here.
        EXPECT_EQ(g.noteTime, 128);
    }
    AudioEvent* up = update(256, 72);
    // The event is already queued, but the change still counts because the voice reads it when
    // rendering reaches its time.
    up->velocity = 0.9f;
    voice.calc(256, 256, nullptr, 10);
    // The pitch factor comes from the update, which has 1.0, and not from the note-on's 1.01.
    EXPECT_FLOAT_EQ(voice.getGenerator()->frequency, 440.0f * AudioEvent::scale[72]);
    EXPECT_EQ(voice.getGenerator()->key, 72);
    EXPECT_FLOAT_EQ(voice.getGenerator()->velocity, 0.9f);
}

TEST_F(VoiceTest, AReleaseEndingInsideTheChunkEndsTheNoteThere) {
    // The off at 128 plus 64 release frames ends the note at 192. The voice still asks for the
    // remaining 128 frames in one calcOff, then resets the generator within the same calc call.
    inst.gen(0).releaseFrames = 64;
    AudioEvent* on = noteOn(0);
    AudioEvent* up = update(64, 62);
    AudioEvent* off = noteOff(128);
    voice.calc(256, 0, nullptr, 10);
    EXPECT_THAT(calls(), ElementsAre("init", "calc@0+64", "update", "calc@64+64", "startOff", "calcOff@128+128", "reset"));
    EXPECT_FALSE(voice.isSounding());
    EXPECT_EQ(voice.getGenerator(), nullptr);
    EXPECT_FALSE(inst.gen(0).isBusy());
    EXPECT_EQ(voice.getOffEvent(), nullptr);
    EXPECT_EQ(voice.getLastAddedEvent(), nullptr);
    // Events come back as one chain in the order they were added, headed by the note-on, so their
    // owner can reclaim them together.
    AudioEvent* chain = voice.takeChainToReturn();
    EXPECT_EQ(chain, on);
    EXPECT_EQ(on->nextEvent, up);
    EXPECT_EQ(up->nextEvent, off);
    EXPECT_THAT(chainStatuses(chain), ElementsAre(kEventFinished, kEventFinished, kEventFinished));
    EXPECT_EQ(voice.takeChainToReturn(), nullptr);  // handed over once
    log.clear();
    voice.calc(256, 256, nullptr, 10);  // a free voice renders nothing
    EXPECT_TRUE(log.empty());
}

TEST_F(VoiceTest, ANoteWithoutAFreeGeneratorIsDropped) {
    // Both generators are taken directly, without a voice, so the note finds none free. The log is
    // cleared afterwards because these starts are logged too.
    inst.gen(0).init(100.0f, 1, 0.0f, -1, 1.0f, 0.5f, 0);
    inst.gen(1).init(100.0f, 1, 0.0f, -1, 1.0f, 0.5f, 0);
    log.clear();
    AudioEvent* on = noteOn(0);
    voice.calc(256, 0, nullptr, 10);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(voice.isSounding());
    EXPECT_EQ(voice.getGenerator(), nullptr);
    EXPECT_EQ(voice.takeChainToReturn(), on);
    // A dropped note still hands its event back, marked finished and not cancelled, so the event
    // is not lost to its owner.
    EXPECT_EQ(on->status, kEventFinished);
    for (int32_t i = 0; i < bufferFloats(); ++i) ASSERT_EQ(inst.getBuffer()[i], 0.0f);
}

// The fade lasts 128 frames, or the whole chunk when that is shorter.
TEST_F(VoiceTest, ACancelFadesTheNextFramesOutAndCancelsTheEvents) {
    struct Case {
        uint32_t chunk;
        uint32_t faded;  // frames rendered and faded
    };
    for (const Case c : {Case{256, 128}, Case{64, 64}, Case{128, 128}}) {
        voice.freeVoice();  // ends the previous case's note before its events go
        voice.takeChainToReturn();
        events.clear();
        inst.gen(0).reset();
        inst.gen(1).reset();
        // A constant level of 1 makes each output sample equal to the fade gain. Both generators
        // get it because the search rotates and the cases do not start on the same one.
        inst.gen(0).onLevel = 1.0f;
        inst.gen(1).onLevel = 1.0f;
        float* buf = inst.getBuffer();
        std::fill(buf, buf + bufferFloats(), 0.0f);
        log.clear();
        AudioEvent* on = noteOn(0);
        // Lies far beyond the fade, so it is still pending at the cancel and has to be returned as
        // cancelled along with the note-on.
        AudioEvent* off = noteOff(4096);
        voice.cancelVoice(c.chunk, 0, 10);

        // The note had not been rendered yet, so the cancel itself starts the generator: init,
        // calc, then reset.
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1].what, "calc");
        EXPECT_EQ(log[1].frames, c.faded);
        EXPECT_NE(log[1].buffer, buf);  // rendered aside, then faded in
        EXPECT_EQ(log[2].what, "reset");
        // The gain falls linearly by 1 / faded per frame, the same for both channels. With 128
        // frames it is 1 at frame 0, 0.5 at frame 64 and 1/128 at frame 127; it would reach 0 one
        // frame later.
        float g = 1.0f;
        for (uint32_t k = 0; k < c.faded; ++k) {
            ASSERT_FLOAT_EQ(buf[2 * k], g) << c.chunk << " sample " << 2 * k;
            ASSERT_FLOAT_EQ(buf[2 * k + 1], g) << c.chunk << " sample " << 2 * k + 1;
            EXPECT_NEAR(g, 1.0f - static_cast<float>(k) / c.faded, 1e-5f);
            g -= 1.0f / static_cast<float>(c.faded);
        }
        for (uint32_t i = 2 * c.faded; i < static_cast<uint32_t>(bufferFloats()); ++i)
            ASSERT_EQ(buf[i], 0.0f) << i;

        EXPECT_FALSE(voice.isSounding());
        EXPECT_FALSE(inst.gen(0).isBusy());
        AudioEvent* chain = voice.takeChainToReturn();
        EXPECT_EQ(chain, on);
        EXPECT_EQ(on->nextEvent, off);
        EXPECT_THAT(chainStatuses(chain), ElementsAre(kEventCancelled, kEventCancelled));
    }
}

TEST_F(VoiceTest, ANoteThatEndsDuringItsCancelFadeKeepsItsFinishedChain) {
    // On and off both lie at 0, so the release ends at frame 16, well inside the 128-frame fade.
    // The note then finishes by itself within cancelVoice, and the cancel that follows must
    // neither lose the chain nor mark it cancelled.
    inst.gen(0).releaseFrames = 16;
    AudioEvent* on = noteOn(0);
    noteOff(0);
    voice.cancelVoice(256, 0, 10);
    EXPECT_FALSE(voice.isSounding());
    AudioEvent* chain = voice.takeChainToReturn();
    EXPECT_EQ(chain, on);
    EXPECT_THAT(chainStatuses(chain), ElementsAre(kEventFinished, kEventFinished));
}

TEST_F(VoiceTest, FreeingStopsAtOnceWithoutRendering) {
    AudioEvent* on = noteOn(0);
    voice.calc(256, 0, nullptr, 10);
    log.clear();
    voice.freeVoice();
    // The one call is the generator's reset: unlike a cancel, freeing renders no fade, yet the
    // events are also returned as cancelled.
    EXPECT_THAT(calls(), ElementsAre("reset"));
    EXPECT_FALSE(voice.isSounding());
    EXPECT_EQ(voice.takeChainToReturn(), on);
    EXPECT_EQ(on->status, kEventCancelled);
}

// The drain callback captures nothing, so it reaches the test's list through this pointer. The
// test clears it at the end because the list is local.
std::vector<std::string>* ringSink = nullptr;

TEST_F(VoiceTest, TheUpdateRingReportsEvery256thUpdate) {
    noteOn(0);
    std::vector<std::string> seen;
    ringSink = &seen;
    const auto drain = [] { orvo::rtWarnDrain([](const char* t) { ringSink->push_back(t); }); };
    // 255 updates stay silent and the next one reports; another 256 are needed for the second
    // report. No rendering happens in between, so the updates stay pending.
    for (int i = 0; i < 255; ++i) update(0, 60);
    drain();
    EXPECT_TRUE(seen.empty());
    update(0, 60);
    drain();
    EXPECT_THAT(seen, ElementsAre("AudioVoice::addUpdate: Update Event Ring overflow!\n"));
    for (int i = 0; i < 256; ++i) update(0, 60);
    drain();
    EXPECT_EQ(seen.size(), 2u);
    // The chain keeps every update, in order.
    int32_t n = 0;
    for (AudioEvent* e = voice.getOnEvent(); e; e = e->nextEvent) ++n;
    // One note-on plus 255 + 1 + 256 updates.
    EXPECT_EQ(n, 513);
    ringSink = nullptr;
}

// The statements run in a child process, so voice still has its note and other stays unused from
// one check to the next. The expected texts are regular expressions, hence the escaped
// parentheses.
TEST_F(VoiceTest, BrokenInvariantsStop) {
    AudioEvent* on = noteOn(0);
    EXPECT_DEATH(voice.setOn(event(kEventNoteOn, 0)), "onEvent == NULL");
    // A fresh voice has no note, so setOn gets past the check above and reaches the ones for the
    // instrument and the status.
    AudioVoice other(44100.0f, 2);
    AudioEvent* orphan = event(kEventNoteOn, 0);
    orphan->instrument = nullptr;
    EXPECT_DEATH(other.setOn(orphan), "e->getInstrument\\(\\) != NULL");
    AudioEvent* started = event(kEventNoteOn, 0);
    started->status = kEventStarted;
    EXPECT_DEATH(other.setOn(started), "kEventInitialized");
    AudioEvent* off = event(kEventNoteOff, 0);
    // voice has a running note here, so the missing link is what stops the call. Below, the link
    // is restored and the call goes to a voice without a note, which fails on lastAddedEvent
    // instead.
    off->prevEvent = nullptr;
    EXPECT_DEATH(voice.setOff(off), "e->getPrevEvent\\(\\)");
    off->prevEvent = on;
    EXPECT_DEATH(other.setOff(off), "lastAddedEvent");
    EXPECT_DEATH(other.addUpdate(event(kEventUpdate, 0)), "lastAddedEvent");
}

}  // namespace
