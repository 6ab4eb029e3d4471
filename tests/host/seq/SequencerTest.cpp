// Tests of the sequencer's lists and playback: chunk boundaries, order, jumps, the loop region,
// velocity, muting, parameters, stop, the per-part cursor, and playing into a real performer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "host/seq/SeqTime.h"
#include "support/SeqTestSupport.h"

using namespace orvo;

using seqtest::Log;
using seqtest::SeqFixture;

namespace {

class SequencerTest : public SeqFixture {};

TEST_F(SequencerTest, EventsPlayInTheChunkHoldingTheirTrackTime) {
    struct Case {
        int64_t partPos;
        int64_t time;
        int chunk;  // 0 or 1 of two chunks of 256 frames, -1 for neither
    };
    // The sum of part position and event time decides. 100 + 155 = 255 is the last frame of the
    // first chunk and 100 + 156 = 256 the first of the second, while 512 lies one past both. A
    // part at -50 with an event at 50 lands on frame 0.
    const Case cases[] = {
        {0, 0, 0},     {0, 255, 0},   {0, 256, 1},   {100, 155, 0}, {100, 156, 1},
        {300, 0, 1},   {0, 511, 1},   {0, 512, -1},  {-50, 50, 0},
    };
    // The start time differs from track position 0, so a track time passed on unmapped would show:
    // track time 256 must be logged as 10256.
    constexpr int64_t kStart = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "part " << c.partPos << " event " << c.time);
        Sequencer& s = makeSequencer();
        SeqTrack& t = track(s, &p0, c.partPos);
        keyOn(t.firstPart, c.time, 60);
        s.start(kStart);
        log.clear();
        s.run(256);
        // Keeping the count between the two runs shows an event that plays in the wrong chunk,
        // even if its logged time is right.
        const size_t afterFirst = log.size();
        s.run(256);
        const std::string expected =
            seqtest::format("P0 keyOn 60 0.5 @%lld", static_cast<long long>(kStart + c.partPos + c.time));
        switch (c.chunk) {
            case 0:
                // One event gives two lines, the performer's first and then the MIDI output's.
                ASSERT_EQ(afterFirst, 2u);
                EXPECT_EQ(log[0], expected);
                EXPECT_EQ(log.size(), 2u);
                break;
            case 1:
                EXPECT_EQ(afterFirst, 0u);
                ASSERT_EQ(log.size(), 2u);
                EXPECT_EQ(log[0], expected);
                break;
            default:
                EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(s.getPosition(), 512);
        // The pools of tracks, parts and events are shared by all sequencers, so each case gives
        // its records back before the next one starts.
        s.deleteAllTracks();
    }
}

TEST_F(SequencerTest, EqualTimesPlayInInsertionOrder) {
    Sequencer& s = makeSequencer();
    // Without a MIDI output each key-on logs a single line, which leaves just the order to
    // compare.
    s.setMidiOut(nullptr);
    SeqTrack& t = track(s, &p0);
    keyOn(t.firstPart, 100, 60);
    keyOn(t.firstPart, 100, 61);
    keyOn(t.firstPart, 50, 62);
    keyOn(t.firstPart, 100, 63);
    keyOn(t.firstPart, 0, 64);
    s.start(0);
    s.run(256);
    EXPECT_EQ(log, (Log{"P0 keyOn 64 0.5 @0", "P0 keyOn 62 0.5 @50", "P0 keyOn 60 0.5 @100", "P0 keyOn 61 0.5 @100",
                        "P0 keyOn 63 0.5 @100"}));
}

TEST_F(SequencerTest, PartsOfEqualPositionGoBeforeTheExistingOnes) {
    Sequencer& s = makeSequencer();
    SeqTrack* t = s.newTrack();
    SeqPart* parts[4];
    // Part 2 has the same position as part 0 and is added later, so it goes in front of it: the
    // positions read 0, 50, 100, 100. Events with equal times do the opposite and keep the order
    // in which they were added.
    const int64_t positions[4] = {100, 0, 100, 50};
    for (int i = 0; i < 4; ++i) {
        parts[i] = Sequencer::newPart();
        Sequencer::addPart(parts[i], t, positions[i]);
    }
    std::vector<SeqPart*> order;
    for (SeqPart* p = t->firstPart; p; p = p->next) order.push_back(p);
    EXPECT_EQ(order, (std::vector<SeqPart*>{parts[1], parts[3], parts[2], parts[0]}));
    EXPECT_EQ(t->lastPart, parts[0]);
    for (SeqPart* p : parts) EXPECT_EQ(p->track, t);
}

TEST_F(SequencerTest, AJumpSkipsEventsAndNeverPlaysThemLate) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    keyOn(t.firstPart, 100, 60);
    keyOn(t.firstPart, 300, 61);
    keyOn(t.firstPart, 600, 62);
    s.start(1000);
    s.run(256);
    // The first chunk ended at position 256, mapped time 1256. From here position 500 takes over
    // that mapped time, and the event at 300 lies behind the new position, so it must not sound in
    // either later chunk.
    s.setNewPosition(500);
    s.allKeysOff();
    s.run(256);
    s.run(256);
    // The mapped time runs on: frame 600 plays 100 frames into the second chunk.
    EXPECT_EQ(log, (Log{"P0 keyOn 60 0.5 @1100", "midi keyOn 60 0.5 @1100", "P0 allKeysOff @1256",
                        "midi allKeysOff @1256", "P0 keyOn 62 0.5 @1356", "midi keyOn 62 0.5 @1356"}));

    // Moving back without playing: only what lies ahead of the new position plays.
    log.clear();
    // The run covers frames 250 to 313, so of the three events only the one at 300 falls inside;
    // 100 is behind and 600 is still ahead.
    s.setPosition(250);
    s.run(64);
    // The expected time is asked of the sequencer rather than written as a number, so this step
    // checks which event plays and that its time agrees with mappedTime.
    const std::string at = std::to_string(s.mappedTime(300));
    EXPECT_EQ(log, (Log{"P0 keyOn 61 0.5 @" + at, "midi keyOn 61 0.5 @" + at}));
}

TEST_F(SequencerTest, LoopRegionWrapsWithoutAGap) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    // The key-off sits on frame 1999, the cycle end itself. It must still play, since the end
    // belongs to the loop, and it must come before the all-keys-off of the jump.
    SeqEvent* on = keyOn(t.firstPart, 1950, 60);
    keyOff(on, 1999);
    keyOn(t.firstPart, 1000, 62);
    keyOn(t.firstPart, 1155, 64);
    // The chunk of 256 frames splits into 100 frames from 1900 to 1999 and 156 from 1000 to 1155.
    // Frame 1156 is therefore the first of the next chunk, and its event must not play twice or
    // get lost.
    keyOn(t.firstPart, 1156, 65);
    keyOn(t.firstPart, 2000, 66);  // beyond the cycle end: never plays
    s.setCycle(1000, 1999);
    s.setCycleOn(true);
    // Playback starts from this position, so start maps frame 1900 to time 50000 and the event at
    // 1950 is due at 50050.
    s.setPosition(1900);
    s.start(50000);
    s.run(256);
    EXPECT_EQ(log, (Log{
                       "P0 keyOn 60 0.5 @50050", "midi keyOn 60 0.5 @50050",  // 100 frames up to 1,999
                       "P0 keyOff 60 @50099", "midi keyOff 60 @50099",
                       "P0 allKeysOff @50100", "midi allKeysOff @50100",      // the jump
                       "P0 keyOn 62 0.5 @50100", "midi keyOn 62 0.5 @50100",  // 156 frames from 1,000
                       "P0 keyOn 64 0.5 @50255", "midi keyOn 64 0.5 @50255",
                   }));
    EXPECT_EQ(s.getPosition(), 1156);
    log.clear();
    s.run(256);
    EXPECT_EQ(log, (Log{"P0 keyOn 65 0.5 @50256", "midi keyOn 65 0.5 @50256"}));
}

TEST_F(SequencerTest, CycleSwitchedOnBeforeItsStartJumpsThereAtTheNextChunk) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    keyOn(t.firstPart, 10, 60);
    keyOn(t.firstPart, 1000, 62);
    // Playback begins at 0, outside the cycle set just below. The jump comes before any frame of
    // the chunk is played, so the event at 10 stays silent and frame 1000 takes the mapped time
    // 7000.
    s.start(7000);
    s.setCycle(1000, 1999);
    s.setCycleOn(true);
    s.run(128);
    EXPECT_EQ(log, (Log{"P0 allKeysOff @7000", "midi allKeysOff @7000", "P0 keyOn 62 0.5 @7000",
                        "midi keyOn 62 0.5 @7000"}));
    EXPECT_EQ(s.getPosition(), 1128);
}

TEST_F(SequencerTest, CyclesThatCannotLoopStillLetRunReturn) {
    // With the limits of int64_t as bounds, a plain end + 1 or end - start would overflow. A loop
    // whose remaining length came out as zero or negative could also keep run from returning.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t start, end, position;
    };
    const Case cases[] = {
        {2000, 1000, 0},                // reversed: no loop at all
        {2000, 1000, 1500},
        {0, 0, 0},                      // empty: no loop at all
        {700, 700, 0},
        {kMin, kMax, 0},                // the whole time line
        {kMax - 10, kMax, kMax - 5},    // at the end of the time line
        {-500, -100, -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " at " << c.position);
        Sequencer& s = makeSequencer();
        track(s, &p0);
        s.setCycle(c.start, c.end);
        s.setCycleOn(true);
        s.setPosition(c.position);
        s.start(0);
        for (int i = 0; i < 4; ++i) s.run(256);
        // A range without a loop plays straight on, 4 x 256 = 1024 frames. With a loop the
        // position may rest at end + 1, because the jump back waits for the next frames to be
        // played. The sum uses addSat since the end can be the largest int64_t.
        if (c.end <= c.start)
            EXPECT_EQ(s.getPosition(), c.position + 1024);
        else
            EXPECT_TRUE(s.getPosition() >= c.start && s.getPosition() <= seqtime::addSat(c.end, 1));
        s.deleteAllTracks();
    }
}

TEST_F(SequencerTest, EmptyAndInvertedLoopsFromAFileOrTheSetterPlayNoLoop) {
    // A note at frame 0 (its key-off at 100), played for 16 chunks of 256 frames: once without a
    // loop, once per pass with one. A loop of start = end once replayed it on every frame.
    struct Case {
        int64_t start, end;
        int keyOns, jumps;
    };
    // Sixteen chunks are 4096 frames, or four passes of 1024. Only three jumps are counted because
    // the fourth pass ends with the last chunk, and the jump back would come with the next one.
    const Case cases[] = {
        {0, 0, 1, 0}, {700, 700, 1, 0}, {1000, 0, 1, 0}, {1, 0, 1, 0},
        {0, 1023, 4, 3},  // a loop of 1,024 frames, for contrast
    };
    for (const Case& c : cases) {
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << (fromFile ? " from a file" : " set"));
            Sequencer& s = makeSequencer();
            SeqTrack* t = nullptr;
            if (fromFile) {
                // The file carries the loop as a record of two 8-byte little-endian values, start
                // and then end, placed ahead of the note's events in the track chunk.
                const std::string file =
                    seqtest::header(0, 1, 960) +
                    seqtest::chunk(seqtest::record("orvocycl", seqtest::le(static_cast<uint64_t>(c.start), 8) +
                                                                   seqtest::le(static_cast<uint64_t>(c.end), 8)) +
                                   seqtest::bytes({0x00, 0x90, 60, 64}) + seqtest::vlq(4) +
                                   seqtest::bytes({0x80, 60, 0}) + seqtest::endOfTrack());
                t = s.readMIDI(file, 44100.0f, nullptr, 0, nullptr);
                ASSERT_NE(t, nullptr);
                // Key-ons and jumps are counted by their P0 lines below, so the track read from
                // the file has to be bound to that performer before it plays.
                t->performer = &p0;
                // Only the case with several key-ons is a real loop, so the key-on count tells
                // whether the reader should have switched the cycle on. The setter path differs:
                // it keeps the given range, and the loop is left out during playback.
                EXPECT_EQ(s.isCycleOn(), c.keyOns > 1);
            } else {
                t = &track(s, &p0);
                keyOff(keyOn(t->firstPart, 0, 60), 100);
                s.setCycle(c.start, c.end);
                s.setCycleOn(true);
                EXPECT_EQ(s.getCycleStart(), c.start) << "stored as given";
                EXPECT_EQ(s.getCycleEnd(), c.end);
            }
            log.clear();
            s.start(0);
            for (int i = 0; i < 16; ++i) s.run(256);
            int keyOns = 0, jumps = 0;
            for (const std::string& line : log) {
                // Searching from position 0 makes rfind a test for a prefix. Lines of the MIDI
                // output are left out, so each note counts once, and a key-off does not match.
                keyOns += line.rfind("P0 keyOn", 0) == 0 ? 1 : 0;
                jumps += line.rfind("P0 allKeysOff", 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(keyOns, c.keyOns);
            EXPECT_EQ(jumps, c.jumps);
            if (c.keyOns == 1) {
                EXPECT_EQ(s.getPosition(), 4096) << "no jump back";
            }
            s.deleteAllTracks();
        }
    }
}

TEST_F(SequencerTest, VelocityScaleIsCappedAtOne) {
    struct Case {
        float velocity, scale, played;
    };
    // 0.9 x 1.5 = 1.35 is cut to 1. A negative or NaN scale gives velocity 0, and the key-on is
    // still sent to both receivers.
    const Case cases[] = {
        {0.9f, 1.5f, 1.0f}, {0.5f, 1.0f, 0.5f}, {0.5f, 0.5f, 0.25f}, {1.0f, 1.0f, 1.0f},
        {0.5f, -1.0f, 0.0f}, {0.8f, std::nanf(""), 0.0f},
    };
    for (const Case& c : cases) {
        Sequencer& s = makeSequencer();
        SeqTrack& t = track(s, &p0);
        keyOn(t.firstPart, 0, 60, c.velocity);
        s.setVelocityScale(c.scale);
        s.start(0);
        log.clear();
        s.run(16);
        EXPECT_EQ(log, (Log{seqtest::format("P0 keyOn 60 %.4g @0", c.played),
                            seqtest::format("midi keyOn 60 %.4g @0", c.played)}))
            << c.velocity << " x " << c.scale;
        s.deleteAllTracks();
    }
}

TEST_F(SequencerTest, MutedTracksAndTracksWithoutPerformerGetNoCalls) {
    Sequencer& s = makeSequencer();
    SeqTrack& muted = track(s, &p0);
    SeqTrack& playing = track(s, &p1);
    SeqTrack& unbound = track(s, nullptr);
    // A muted track is passed over in stop as well, so P0 gets no all-keys-off either. The MIDI
    // output gets one in all, not one per track.
    muted.muted = true;
    for (SeqTrack* t : {&muted, &playing, &unbound}) keyOn(t->firstPart, 10, 60);
    s.start(0);
    s.run(64);
    s.stop();
    EXPECT_EQ(log, (Log{"P1 keyOn 60 0.5 @10", "midi keyOn 60 0.5 @10", "P1 allKeysOff @64", "midi allKeysOff @64"}));
}

TEST_F(SequencerTest, AStoppedSequencerPlaysNothing) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    keyOn(t.firstPart, 10, 60);
    keyOn(t.firstPart, 300, 61);
    s.run(256);  // never started
    EXPECT_TRUE(log.empty());
    s.start(0);
    s.run(256);
    s.stop();
    EXPECT_EQ(s.getStopPosition(), 256);
    log.clear();
    // The event at 300 would fall into the first of these chunks if playback went on. The position
    // must also stay at 256, so a stopped run does not advance it.
    for (int i = 0; i < 3; ++i) s.run(256);
    // The streamed log.front() is evaluated only when the expectation fails, which means the log
    // has an entry; calling it on an empty log would be undefined.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(s.getPosition(), 256);
}

TEST_F(SequencerTest, ControllerAndBendEventsReachTheMidiOutputWhateverTheirIndices) {
    // The default target writes the performer's program; a bad address changes nothing.
    struct Case {
        int32_t type;
        float value;
        int32_t group, param;
        const char* midi;
        float paramValue;  // the value (group, param) should hold afterwards, NaN when it addresses nothing
    };
    // A controller value is written as it is, while a bend from -1 to 1 is mapped to the
    // parameter's 0 to 1: a bend of 0 gives 0.5 and -1 gives 0. The remaining rows have a group or
    // index that is negative or too large. They must leave every parameter alone and still reach
    // the MIDI output.
    const Case cases[] = {
        {kSeqPitchBend, 0.0f, 0, 66, "midi bend 0 @5", 0.5f},
        {kSeqPitchBend, -1.0f, 0, 66, "midi bend -1 @5", 0.0f},
        {kSeqController, 0.25f, 1, 3, "midi cc 7 0.25 @5", 0.25f},
        {kSeqController, 0.25f, -1, -1, "midi cc 7 0.25 @5", std::nanf("")},
        {kSeqController, 0.25f, 0, orvotest::kVoiceParams, "midi cc 7 0.25 @5", std::nanf("")},
        {kSeqController, 0.25f, 3, 0, "midi cc 7 0.25 @5", std::nanf("")},
        {kSeqPitchBend, 0.5f, 0, -5, "midi bend 0.5 @5", std::nanf("")},
        {kSeqController, 0.25f, 1000000, 0, "midi cc 7 0.25 @5", std::nanf("")},
    };
    AudioProgram& prg = *instrument.getProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.midi);
        // A flat copy of all values, group by group. The check after the run walks the groups in
        // the same order with k as its index, so the two loops must stay alike.
        std::vector<float> before;
        for (int g = 0; g < prg.getNumParamGroups(); ++g)
            for (int i = 0; i < prg.group(g).getNumParams(); ++i) before.push_back(prg.group(g).param(i).getValue());
        // Both kinds of flag are cleared first, so whatever is set after the run was set by
        // playback.
        prg.clearChangedFlags();
        instrument.setModified(false);

        Sequencer& s = makeSequencer();
        // The events now go to the performer itself and not to the logging target, so the log
        // holds the MIDI output's line alone.
        s.setTarget(SequencerTarget::performers());
        SeqTrack& t = track(s, &p0);
        other(t.firstPart, c.type, 5, c.value, c.group, c.param, 7);
        log.clear();
        s.start(0);
        s.run(16);
        EXPECT_EQ(log, (Log{c.midi}));

        size_t k = 0;
        int changed = 0;
        for (int g = 0; g < prg.getNumParamGroups(); ++g)
            for (int i = 0; i < prg.group(g).getNumParams(); ++i, ++k) {
                const AudioParam& p = prg.group(g).param(i);
                // A bad address never matches here, so every parameter takes the other branch and
                // is compared with its old value. The NaN in paramValue is thus never compared,
                // which matters because NaN is not equal even to itself.
                if (g == c.group && i == c.param) {
                    EXPECT_EQ(p.getValue(), c.paramValue);
                    // The previous value must be the one from before the event, so the write keeps
                    // the old value alongside the new one.
                    EXPECT_EQ(p.getPrevValue(), before[k]);
                    EXPECT_TRUE(p.isChanged());
                    ++changed;
                } else {
                    EXPECT_EQ(p.getValue(), before[k]) << g << "/" << i;
                }
            }
        EXPECT_EQ(changed, std::isnan(c.paramValue) ? 0 : 1);
        EXPECT_FALSE(instrument.isModified()) << "playback is no edit";
        s.deleteAllTracks();
    }
}

TEST_F(SequencerTest, PlaysIntoARealPerformerAndLeavesKeysBeyondItsRangeToMidiOut) {
    Sequencer& s = makeSequencer();
    s.setTarget(SequencerTarget::performers());
    SeqTrack& t = track(s, &p0);
    SeqEvent* on = keyOn(t.firstPart, 10, 60);
    keyOff(on, 300);
    SeqEvent* wild = keyOn(t.firstPart, 20, 200);  // a key no performer has
    keyOff(wild, 30);
    other(t.firstPart, 9, 40, 0.0f, -1, -1);  // an unknown type: skipped

    // Starting at the engine's present time keeps the event times in step with the clock by which
    // the performer queues them.
    s.start(engine.getNow());
    s.run(256);
    EXPECT_TRUE(p0.getKeyMap().isKeyOn(60));
    EXPECT_EQ(log, (Log{"midi keyOn 60 0.5 @10", "midi keyOn 200 0.5 @20", "midi keyOff 200 @30"}));
    int queued = 0;
    // The pool's used slots show what really reached the engine. Key 200 left nothing there, and
    // the key-off at 300 belongs to the next chunk, so a single record for key 60 is expected.
    for (auto* slot = engine.getEventPool().getFirstUsed(); slot; slot = slot->next) {
        EXPECT_EQ(slot->element->key, 60);
        EXPECT_EQ(slot->element->time, 128) << "rounded up to the raster";
        ++queued;
    }
    EXPECT_EQ(queued, 1);
    // This chunk covers frames 256 to 511 and so holds the key-off at 300, which clears key 60 in
    // the performer's key map.
    s.run(256);
    EXPECT_FALSE(p0.getKeyMap().isKeyOn(60));
}

TEST_F(SequencerTest, DeletingReturnsEveryRecordToItsPool) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    SeqPart* second = Sequencer::newPart();
    Sequencer::addPart(second, &t, 500);
    for (int i = 0; i < 10; ++i) keyOff(keyOn(t.firstPart, i * 10, 60 + i), i * 10 + 5);
    keyOn(second, 0, 70);
    track(s, &p1);
    // The counts are tracks, parts and events. The two tracks have a first part each and one has a
    // second, which makes 3; ten key-on and key-off pairs and one single key-on make 21.
    EXPECT_EQ(Sequencer::poolUsage(), (SeqPoolUsage{2, 3, 21}));
    Sequencer::deletePart(second);
    EXPECT_EQ(Sequencer::poolUsage(), (SeqPoolUsage{2, 2, 20}));
    // Deleting a track takes its remaining part and all 20 events with it. What is left is the
    // second track with its empty part, now both first and last in the list.
    s.deleteTrack(&t);
    EXPECT_EQ(Sequencer::poolUsage(), (SeqPoolUsage{1, 1, 0}));
    EXPECT_EQ(s.getFirstTrack(), s.getLastTrack());
    {
        // The extra block ends this sequencer's life before the last check, so its destructor has
        // to bring the track count from 2 back to 1.
        Sequencer temporary;
        temporary.newTrack();
        EXPECT_EQ(Sequencer::poolUsage().tracks, 2);
    }
    EXPECT_EQ(Sequencer::poolUsage().tracks, 1) << "a destroyed sequencer returns its tracks";
}

TEST_F(SequencerTest, ExhaustedPoolsGiveNullAndChangeNothing) {
    Sequencer& s = makeSequencer();
    for (int i = 0; i < kTracks; ++i) ASSERT_NE(s.newTrack(), nullptr);
    EXPECT_EQ(s.newTrack(), nullptr);
    for (int i = 0; i < kParts; ++i) ASSERT_NE(Sequencer::newPart(), nullptr);
    EXPECT_EQ(Sequencer::newPart(), nullptr);
    // These parts were never added to a track, so deleting tracks would not reach them and they
    // are put back by hand. The next slot is read before put, since returning an element may
    // relink its slot.
    for (auto* slot = Sequencer::partPool().getFirstUsed(); slot;) {
        auto* next = slot->next;
        if (!slot->element->track) Sequencer::partPool().put(slot->element);
        slot = next;
    }
    EXPECT_EQ(Sequencer::poolUsage(), (SeqPoolUsage{kTracks, 0, 0}));
}

using SequencerDeathTest = SequencerTest;

TEST_F(SequencerDeathTest, BrokenListInvariantsStopTheProgram) {
    Sequencer& s = makeSequencer();
    SeqTrack& t = track(s, &p0);
    SeqEvent* e = keyOn(t.firstPart, 0, 60);
    // The event already belongs to this part, and adding it again would corrupt the list. The
    // statement of a death test runs in a child process, so the list here stays as it was.
    EXPECT_DEATH(t.firstPart->addEvent(e, 10), "event->part == nullptr");
    // The pools may be set up anew only while nothing is in use; here a track, a part and an event
    // still are.
    EXPECT_DEATH(Sequencer::initPools(4, 4, 4), "poolUsage");
}

// The per-part cursor must play exactly what a full search from each part's last event plays.
// The reference below walks every event of every part for each span, as plainly as possible.
class CursorCheck {
public:
    // The index of a performer in this list becomes the number in its log lines, so the order must
    // match the names P0 and P1 that the logging target writes.
    CursorCheck(Sequencer& seq, const std::vector<const AudioPerformer*>& performers)
        : s(seq), known(performers) {}

    // What run(frames) should log, from the sequencer's state before the call.
    Log expected(uint32_t frames) const {
        Log out;
        if (!s.isPlaying()) return out;
        // Position and origin are copied and moved on locally, so working out the expectation
        // leaves the sequencer untouched. It has to be asked before run, which changes both.
        int64_t pos = s.getPosition();
        int64_t origin = s.getOrigin();
        const int64_t start = s.getCycleStart(), end = s.getCycleEnd();
        if (!s.isCycleOn() || end <= start) {
            span(out, pos, origin, frames);
            return out;
        }
        while (frames > 0) {
            if (pos > end || pos < start) {
                // Moving the origin by the same distance as the position leaves their difference,
                // and so the mapped time, unchanged. With start time 50000, origin 1900 and a jump
                // from 2000 to 1000, the origin becomes 900 and both positions map to 50100.
                origin += start - pos;
                pos = start;
                // This goes by track and not by performer, so a performer bound to two unmuted
                // tracks is expected to get two all-keys-off calls.
                for (const SeqTrack* t = s.getFirstTrack(); t; t = t->next)
                    if (!t->muted && t->performer)
                        out.push_back(seqtest::format("P%d allKeysOff @%lld", number(t->performer),
                                                      static_cast<long long>(map(pos, origin))));
                out.push_back(seqtest::format("midi allKeysOff @%lld", static_cast<long long>(map(pos, origin))));
            }
            // After the check above the position lies within the cycle, so n is at least 1 and the
            // loop comes to an end. The last frame of the cycle is included, hence end + 1.
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(frames, end + 1 - pos));
            span(out, pos, origin, n);
            // This can leave the position at end + 1. The jump is then expected with the next
            // frame to be played, which may be in a later call.
            pos += n;
            frames -= n;
        }
        return out;
    }

private:
    int64_t map(int64_t t, int64_t origin) const { return s.getStartTime() + (t - origin); }
    int number(const AudioPerformer* p) const {
        for (size_t i = 0; i < known.size(); ++i)
            if (known[i] == p) return static_cast<int>(i);
        return -1;
    }
    void span(Log& out, int64_t pos, int64_t origin, uint32_t n) const {
        const int64_t last = pos + n - 1;
        for (const SeqTrack* t = s.getFirstTrack(); t; t = t->next) {
            if (t->muted || !t->performer) continue;
            // Parts are sorted by position, so the walk can stop at the first one that begins
            // after the span. An event with a negative time therefore counts only in a span that
            // reaches the start of its part.
            for (const SeqPart* p = t->firstPart; p && p->position <= last; p = p->next)
                for (const SeqEvent* e = p->firstEvent; e; e = e->next) {
                    const int64_t tt = p->position + e->time;
                    // Every event is compared with the span on its own, with no memory of earlier
                    // spans; that makes this a fair measure for a cursor that does keep such
                    // memory.
                    if (tt < pos || tt > last) continue;
                    const long long at = map(tt, origin);
                    const int who = number(t->performer);
                    if (e->type == kSeqKeyOn) {
                        // Only the cap at 1 is applied and not the sequencer's velocity scale, so
                        // the check does not fit a sequencer whose scale has been changed.
                        const float v = std::min(1.0f, e->velocity);
                        out.push_back(seqtest::format("P%d keyOn %d %.4g @%lld", who, e->key, v, at));
                        out.push_back(seqtest::format("midi keyOn %d %.4g @%lld", e->key, v, at));
                    } else if (e->type == kSeqKeyOff) {
                        out.push_back(seqtest::format("P%d keyOff %d @%lld", who, e->key, at));
                        out.push_back(seqtest::format("midi keyOff %d @%lld", e->key, at));
                    } else if (e->type == kSeqController) {
                        // The performer's parameter line carries no time, while the MIDI line
                        // does. Events of a type not handled here are expected to log nothing.
                        out.push_back(seqtest::format("P%d param %d/%d %.4g", who, e->group, e->param, e->value));
                        out.push_back(seqtest::format("midi cc %d %.4g @%lld", e->controller, e->value, at));
                    }
                }
        }
    }

    // Held by reference, so each call sees the edits, jumps and cycle changes made since the last
    // one.
    Sequencer& s;
    std::vector<const AudioPerformer*> known;
};

TEST_F(SequencerTest, CursorPlaysWhatAFullSearchPlaysThroughEditsJumpsAndLoops) {
    // Fixed seeds repeat the same steps on each run with the same standard library, so a failing
    // seed and step can be played again.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
        Sequencer& s = makeSequencer();
        std::vector<SeqPart*> parts;
        for (int i = 0; i < 3; ++i) {
            // The first and third track share a performer, so their calls mix under one number and
            // the order of the tracks shows in the log.
            SeqTrack& t = track(s, i == 1 ? &p1 : &p0, uniform(0, 2000));
            parts.push_back(t.firstPart);
            SeqPart* extra = Sequencer::newPart();
            Sequencer::addPart(extra, &t, uniform(0, 4000));
            parts.push_back(extra);
        }
        std::vector<SeqEvent*> events;
        auto addEvent = [&](int64_t time) {
            SeqPart* p = parts[static_cast<size_t>(uniform(0, static_cast<int64_t>(parts.size()) - 1))];
            // On average half of the events are key-ons, a quarter are controllers and a quarter
            // have a type that playback must step over without losing its place.
            const int64_t kind = uniform(0, 3);
            SeqEvent* e = kind == 0   ? other(p, kSeqController, time, 0.5f, 1, 2, 9)
                          : kind == 1 ? other(p, 7, time, 0.0f, -1, -1)
                                      : keyOn(p, time, static_cast<int32_t>(uniform(0, 127)));
            events.push_back(e);
        };
        for (int i = 0; i < 300; ++i) addEvent(uniform(-100, 6000));
        CursorCheck check(s, {&p0, &p1});
        s.start(100000);
        // Operations 0 to 6 edit or jump and the other 13 of 20 play, so several changes can pile
        // up between two runs. An attempt to delete from an empty list also ends in the playing
        // branch.
        for (int step = 0; step < 3000; ++step) {
            const int64_t op = uniform(0, 19);
            if (op == 0) {
                s.setPosition(uniform(-200, 7000));
            } else if (op == 1) {
                s.setNewPosition(uniform(-200, 7000));
            } else if (op == 2) {
                // An event close to where playback stands: before, at or just after the position.
                addEvent(s.getPosition() - 3000 + uniform(-300, 300));
                // Times count from the start of the part, which lies somewhere from 0 to 4000, so
                // this event lands near the position only in an early part. Taking off 3000 in the
                // call above does the same for the later parts.
                addEvent(s.getPosition() + uniform(-10, 300));
            } else if (op == 3 && !events.empty()) {
                const size_t i = static_cast<size_t>(uniform(0, static_cast<int64_t>(events.size()) - 1));
                Sequencer::deleteEvent(events[i]);
                // The pointer must leave the list together with the event, because the record is
                // back in its pool and can be handed out again for another one.
                events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (op == 4) {
                s.setCycleOn(!s.isCycleOn());
            } else if (op == 5) {
                // Start and end are drawn separately, so some cycles come out reversed or empty
                // and exercise playback without a loop while the cycle is on.
                s.setCycle(uniform(0, 5000), uniform(0, 6000));
            } else if (op == 6) {
                SeqTrack* t = s.getFirstTrack()->next;
                t->muted = !t->muted;
            } else {
                const uint32_t frames = static_cast<uint32_t>(uniform(1, 300));
                // The expectation has to be taken before the run, since it starts from the
                // position that run is about to move.
                const Log want = check.expected(frames);
                log.clear();
                s.run(frames);
                // An assertion stops at the first difference, since later steps would only build
                // on a state that already went wrong.
                ASSERT_EQ(log, want) << "step " << step;
            }
        }
        s.deleteAllTracks();
    }
}

}  // namespace
