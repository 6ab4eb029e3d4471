// Tests of the sequencer object: key-off placement, walkers, rewind, solo, chains, pool sizing,
// starting over another sequencer, MIDI files on disk, and recording while the render thread plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "host/seq/AudioSequencer.h"
#include "support/SeqTestSupport.h"

using namespace orvo;

using seqtest::Log;

namespace {

// Gives the sequencers their lock and a fixed memory size, so the tests do not depend on the
// machine they run on. The lock is public because the recording test renders under the same one.
class TestHost : public SequencerHost {
public:
    std::mutex& engineLock() override { return lock; }
    uint64_t physicalMemoryBytes() override { return uint64_t{1} << 30; }
    std::mutex lock;
};

class AudioSequencerTest : public seqtest::SeqFixture {
protected:
    void SetUp() override {
        SeqFixture::SetUp();
        // Process id and test name make the folder unique, so that tests running in parallel do
        // not overwrite each other's MIDI files.
        dir = std::filesystem::temp_directory_path() /
              ("orvo-seq-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Gives back the tracks of both sequencers while everything that SeqFixture set up still
        // stands; its own TearDown() comes last.
        for (AudioSequencer* s : {&seq, &other}) s->deleteAllTracks();
        std::filesystem::remove_all(dir);
        SeqFixture::TearDown();
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    // Declared before the sequencers, which are built with the host and the engine and so have to
    // be destroyed before them.
    TestHost host;
    AudioEngine engine256{44100.0f, 2, 256, 256, 8};
    AudioSequencer seq{&engine256, host};
    AudioSequencer other{&engine256, host};
    std::filesystem::path dir;
};

TEST(AudioSequencerPools, EventPoolFollowsTheDevicesMemory) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        uint64_t bytes;
        int32_t events;
    };
    // The size is compared in whole MiB with the remainder dropped: 500 MiB plus all but one byte
    // of the next still counts as 500 and gets 250000 events, while 501 gets 500000. The lower
    // border lies in the same way between 220 and 221.
    const Case cases[] = {{512 * kMiB, 500000}, {501 * kMiB, 500000}, {500 * kMiB + kMiB - 1, 250000},
                          {221 * kMiB, 250000}, {220 * kMiB, 50000},  {220 * kMiB + kMiB - 1, 50000},
                          {0, 50000}};
    for (const Case& c : cases) EXPECT_EQ(AudioSequencer::eventPoolSizeForMemory(c.bytes), c.events) << c.bytes;
}

// A key-off later than its key-on stays where it is. Otherwise it moves on in steps of 256 until
// it is later: 900 becomes 1156, while 744 reaches only 1000 after one step, which is not later,
// and goes on to 1256. At the largest time there is no room behind the key-on, so the key-off is
// refused.
TEST_F(AudioSequencerTest, AKeyOffMovesPastItsKeyOnInWholeRasters) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        // The value -2 means that a key-off is made but its exact place is not compared.
        int64_t keyOn, keyOff, placed;  // placed -1: refused
    };
    const Case cases[] = {
        {1000, 1100, 1100}, {1000, 1000, 1256}, {1000, 900, 1156}, {1000, 744, 1256}, {1000, 745, 1001},
        {1000, std::numeric_limits<int64_t>::min(), -2}, {kMax, kMax, -1},
    };
    SeqTrack* t = seq.newTrack(&p0);
    SeqPart* part = seq.newPart(t, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.keyOn << " / " << c.keyOff);
        SeqEvent* on = seq.newKeyOnEvent(part, 60, 0.7f, c.keyOn);
        ASSERT_NE(on, nullptr);
        SeqEvent* off = seq.newKeyOffEvent(on, c.keyOff);
        if (c.placed == -1) {
            EXPECT_EQ(off, nullptr);
        } else {
            ASSERT_NE(off, nullptr);
            EXPECT_GT(off->time, on->time);
            // Skips the case with the smallest time, where the subtraction in the raster check
            // would overflow.
            if (c.placed >= 0) {
                EXPECT_EQ(off->time, c.placed);
                EXPECT_EQ((off->time - c.keyOff) % 256, 0);
            }
            EXPECT_EQ(off->key, 60);
            EXPECT_EQ(off->velocity, 0.7f);
            // The pair is linked both ways: the key-off points back to its key-on, which is also
            // the head of the chain, and the key-on leads on to the key-off. Deleting by either
            // end relies on this.
            EXPECT_EQ(off->prevLinked, on);
            EXPECT_EQ(off->chainHead, on);
            EXPECT_EQ(AudioSequencer::getNextLinkedEvent(on), off);
            EXPECT_TRUE(AudioSequencer::isKeyOffEvent(off));
            EXPECT_EQ(seq.newKeyOffEvent(on, c.keyOff + 5000), nullptr) << "a key-on has one key-off";
        }
        // Removes the key-on together with its key-off if there is one, so each case starts with
        // an empty part, and the check after the loop finds nothing left.
        seq.deleteEventAndLinks(on);
    }
    EXPECT_EQ(AudioSequencer::getFirstEvent(part), nullptr);
    EXPECT_EQ(seq.newKeyOffEvent(nullptr, 0), nullptr);
}

TEST_F(AudioSequencerTest, WalkersStopAtTheEndAndAnswerNullHandles) {
    SeqTrack* a = seq.newTrack(&p0);
    SeqTrack* b = seq.newTrack(&p1);
    EXPECT_EQ(seq.getCountTracks(), 2);
    EXPECT_EQ(seq.getTrack(0), a);
    EXPECT_EQ(seq.getTrack(1), b);
    EXPECT_EQ(seq.getTrack(2), nullptr);
    EXPECT_EQ(seq.getTrack(-1), nullptr);
    SeqPart* p = seq.newPart(a, 0);
    SeqPart* q = seq.newPart(a, 10);
    EXPECT_EQ(AudioSequencer::getPart(a, 0), p);
    EXPECT_EQ(AudioSequencer::getPart(a, 1), q);
    EXPECT_EQ(AudioSequencer::getPart(a, 2), nullptr);
    EXPECT_EQ(AudioSequencer::getPart(nullptr, 0), nullptr);
    EXPECT_EQ(AudioSequencer::getTrackName(a), nullptr);
    EXPECT_EQ(AudioSequencer::getFirstEvent(nullptr), nullptr);
    EXPECT_FALSE(AudioSequencer::hasEvents(a));
    // Without events the first position is -1, which cannot be mistaken for an event at 0. The
    // last position is 0 in that case, so it cannot tell an empty track from one with an event at
    // 0; hasEvents() can.
    EXPECT_EQ(AudioSequencer::seqGetFirstEventPos(a), -1);
    EXPECT_EQ(AudioSequencer::seqGetLastEventPos(a), 0);
    EXPECT_EQ(seq.seqGetFirstEventPos(), -1);
    EXPECT_EQ(seq.seqGetLastEventPos(), 0);

    // The last two arguments are start and length, so the key-off lies at 300 + 100 = 400. The 10
    // given to the part is not added to the times.
    SeqEvent* e1 = seq.newKeyOnOffEvents(q, 62, 0.5f, 300, 100);
    SeqEvent* e2 = seq.newControllerEvent(p, 7, 0.5f, 200, 1, 3);
    seq.newPitchBendEvent(seq.newPart(b, 0), 0.0f, 50, 0, 66);
    EXPECT_TRUE(AudioSequencer::hasEvents(a));
    // The answer is taken over all parts of the track: 200 comes from the first part and 400 from
    // the second. The sequencer's own answers also span the tracks, hence the 50 from track b.
    EXPECT_EQ(AudioSequencer::seqGetFirstEventPos(a), 200);
    EXPECT_EQ(AudioSequencer::seqGetLastEventPos(a), 400);
    EXPECT_EQ(seq.seqGetFirstEventPos(), 50);
    EXPECT_EQ(seq.seqGetLastEventPos(), 400);
    EXPECT_EQ(AudioSequencer::getNextEvent(e1), AudioSequencer::getLastEvent(q));
    EXPECT_EQ(AudioSequencer::getPrevEvent(AudioSequencer::getLastEvent(q)), e1);
    EXPECT_EQ(AudioSequencer::getEventSampleTime(e2), 200);
    EXPECT_EQ(AudioSequencer::getEventKeyNumber(e1), 62);
    EXPECT_TRUE(AudioSequencer::isKeyOnEvent(e1));
    EXPECT_FALSE(AudioSequencer::isKeyOnEvent(e2));
}

// Starting at 200 makes that the origin. The first rewind returns from 500 to 200; the second
// finds the position already there and goes to 0.
TEST_F(AudioSequencerTest, RewindGoesToTheOriginThenToZero) {
    seq.seqSetPos(200);
    seq.seqStart();
    seq.seqSetPos(500);
    seq.seqRewind();
    EXPECT_EQ(seq.seqGetPos(), 200);
    seq.seqRewind();
    EXPECT_EQ(seq.seqGetPos(), 0);
}

TEST_F(AudioSequencerTest, SoloMutesEveryOtherTrackAndNullUnmutesAll) {
    SeqTrack* t[3] = {seq.newTrack(&p0), seq.newTrack(&p0), seq.newTrack(&p0)};
    // Muted by hand before the solo. Ending the solo unmutes this track as well, so an earlier
    // mute is not remembered.
    AudioSequencer::setTrackMuted(t[1], true);
    seq.soloTrack(t[2]);
    EXPECT_TRUE(t[0]->muted);
    EXPECT_TRUE(t[1]->muted);
    EXPECT_FALSE(t[2]->muted);
    seq.soloTrack(nullptr);
    for (SeqTrack* x : t) EXPECT_FALSE(x->muted);
}

TEST_F(AudioSequencerTest, DeletingAnEventTakesItsWholeChain) {
    SeqTrack* t = seq.newTrack(&p0);
    SeqPart* part = seq.newPart(t, 0);
    SeqEvent* cc = seq.newControllerEvent(part, 1, 0.5f, 10, -1, -1);
    SeqEvent* on = seq.newKeyOnOffEvents(part, 60, 0.5f, 0, 500);
    SeqEvent* on2 = seq.newKeyOnEvent(part, 61, 0.5f, 5);
    ASSERT_NE(seq.newKeyOffEvent(on2, 50), nullptr);
    // One controller and two notes of two events each make 5. The count is that of the shared
    // pool, so it is right only if earlier tests have given back their events.
    EXPECT_EQ(Sequencer::poolUsage().events, 5);
    seq.deleteEventAndLinks(AudioSequencer::getNextLinkedEvent(on));  // a key-off: its key-on goes too
    EXPECT_EQ(Sequencer::poolUsage().events, 3);
    seq.deleteEventAndLinks(on2);
    EXPECT_EQ(Sequencer::poolUsage().events, 1);
    EXPECT_EQ(AudioSequencer::getFirstEvent(part), cc);
    seq.deleteEventAndLinks(cc);
    EXPECT_EQ(AudioSequencer::getFirstEvent(part), nullptr);
}

TEST_F(AudioSequencerTest, ANoteIsMadeWholeOrNotAtAll) {
    SeqTrack* t = seq.newTrack(&p0);
    SeqPart* part = seq.newPart(t, 0);
    while (Sequencer::poolUsage().events < kEvents - 1) ASSERT_NE(seq.newControllerEvent(part, 1, 0, 0, -1, -1), nullptr);
    // One event is left and a note needs two. The call must answer null and leave the pool count
    // and the part as they were, since a key-on without its key-off would sound on.
    EXPECT_EQ(seq.newKeyOnOffEvents(part, 60, 0.5f, 100, 10), nullptr);
    EXPECT_EQ(Sequencer::poolUsage().events, kEvents - 1);
    EXPECT_EQ(AudioSequencer::getLastEvent(part)->type, kSeqController);
    // The last event can still be used for a single key-on, which shows that the failed note did
    // not keep it. After that the pool is empty and the pitch bend is refused.
    ASSERT_NE(seq.newKeyOnEvent(part, 60, 0.5f, 100), nullptr);
    EXPECT_EQ(seq.newPitchBendEvent(part, 0, 0, 0, 66), nullptr);
}

// The engine runs one sequencer at a time, and seqStart() puts its own in that place. The one
// pushed out is no longer run and could not send its key-offs, so its performers and the MIDI
// output are silenced at the change.
TEST_F(AudioSequencerTest, StartingOverAPlayingSequencerEndsItsNotes) {
    for (AudioSequencer* s : {&seq, &other}) {
        s->getSequencer()->setTarget(target);
        s->getSequencer()->setMidiOut(&midi);
    }
    seq.newTrack(&p0);
    other.newTrack(&p1);
    seq.seqStart();
    EXPECT_EQ(engine256.getSequencer(), seq.getSequencer());
    other.seqStart();
    EXPECT_EQ(engine256.getSequencer(), other.getSequencer());
    EXPECT_EQ(log, (Log{"P0 allKeysOff @0", "midi allKeysOff @0"}));
    EXPECT_TRUE(seq.seqInPlay()) << "its state stays; it is just not run";

    // A stopped sequencer in the slot has nothing sounding: starting over it sends nothing more.
    other.seqStop();
    log.clear();
    seq.seqStart();
    EXPECT_TRUE(log.empty());
    // Restarting the installed sequencer does not silence it.
    seq.seqStart();
    EXPECT_TRUE(log.empty());
}

TEST_F(AudioSequencerTest, AJumpWhilePlayingEndsTheKeysAndRunsOn) {
    seq.getSequencer()->setTarget(target);
    seq.getSequencer()->setMidiOut(&midi);
    seq.newTrack(&p0);
    seq.seqStart();
    seq.getSequencer()->run(256);
    // The jump ends the keys first, because their key-offs may lie in the stretch that is skipped.
    // Playing then continues without a gap: position 10000 falls on render time 256, where the
    // first run ended.
    seq.seqSetNewPos(10000);
    EXPECT_EQ(seq.seqGetPos(), 10000);
    EXPECT_EQ(seq.getSequencer()->mappedTime(10000), 256);
    EXPECT_EQ(log, (Log{"P0 allKeysOff @256", "midi allKeysOff @256"}));
    seq.seqSetCycleLeftRight(2000, 1000);  // stored unchanged, reversed or not
    EXPECT_EQ(seq.getCycleLeft(), 2000);
    EXPECT_EQ(seq.getCycleRight(), 1000);
    seq.seqSetCycle(true);
    EXPECT_TRUE(seq.seqInCycle());
    seq.getSequencer()->run(256);  // a reversed region plays as none
    // One run of 256 from 10000, with no jump back although the cycle is on.
    EXPECT_EQ(seq.seqGetPos(), 10256);
    seq.setVolume(0.5f);
    EXPECT_EQ(seq.getSequencer()->getVelocityScale(), 0.5f);
}

TEST_F(AudioSequencerTest, MidiFilesRoundTripThroughTheDisk) {
    SeqTrack* t = seq.newTrack(&p0);
    SeqPart* part = seq.newPart(t, 0);
    seq.newKeyOnOffEvents(part, 60, 0.8f, 441, 44100);
    seq.seqSetCycleLeftRight(0, 88200);
    seq.seqSetCycle(true);
    ASSERT_TRUE(seq.saveMidiFile(path("take.mid"), "Lead \xC3\xA9", "Q29kaW5n", 133.0f));

    std::string name = "untouched";
    std::optional<std::string> coding;
    float bpm = 0.0f;
    // Loaded by the other sequencer, so cycle, name and tempo can have come only from the file.
    SeqTrack* r = other.loadMidiFile(path("take.mid"), &name, &coding, &bpm);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(name, "Lead \xC3\xA9");
    EXPECT_EQ(coding, std::optional<std::string>("Q29kaW5n"));
    // A MIDI file stores the tempo as whole microseconds per quarter note. For 133 bpm that is
    // 451128, which reads back as about 132.99995.
    EXPECT_NEAR(bpm, 133.0f, 0.001f);
    EXPECT_TRUE(other.seqInCycle());
    // Compared exactly because 88200 samples are 2 s, which at 133 bpm and 960 ticks per quarter
    // are 4256 whole ticks.
    EXPECT_EQ(other.getCycleRight(), 88200);
    SeqEvent* on = AudioSequencer::getFirstEvent(AudioSequencer::getPart(r, 0));
    ASSERT_NE(on, nullptr);
    // The tolerance is one tick, here about 20.7 samples. The start at 441 lies at 21.28 ticks and
    // cannot come back exactly.
    EXPECT_NEAR(static_cast<double>(AudioSequencer::getEventSampleTime(on)), 441.0, 44100.0 * 60 / (133 * 960));
    EXPECT_TRUE(AudioSequencer::isKeyOffEvent(AudioSequencer::getNextLinkedEvent(on)));
}

TEST_F(AudioSequencerTest, LoadingWhatCannotBeReadChangesNothing) {
    other.newTrack(&p0);
    const SeqPoolUsage before = Sequencer::poolUsage();
    {
        // The track announces 400 bytes and the file ends there, so the error shows only after the
        // header has been read. Whatever was made up to that point has to be given back.
        std::ofstream(path("broken.mid"), std::ios::binary) << seqtest::header(0, 1, 960) << "MTrk" << seqtest::be32(400);
    }
    for (const char* file : {"missing.mid", "broken.mid", ""}) {
        // Filled with marker values, since a failed load must not write to its outputs, not even
        // to clear them.
        std::string name = "untouched";
        std::optional<std::string> coding("untouched");
        float bpm = -1.0f;
        EXPECT_EQ(other.loadMidiFile(path(file), &name, &coding, &bpm), nullptr) << file;
        EXPECT_EQ(name, "untouched");
        EXPECT_EQ(coding, std::optional<std::string>("untouched"));
        EXPECT_EQ(bpm, -1.0f);
        EXPECT_EQ(Sequencer::poolUsage(), before);
        EXPECT_EQ(other.getCountTracks(), 1);
    }

    // A file without the program record leaves the coding as it was.
    {
        std::ofstream(path("plain.mid"), std::ios::binary)
            << seqtest::header(0, 1, 960) << seqtest::chunk(seqtest::bytes({0x00, 0x90, 60, 64}) + seqtest::endOfTrack());
    }
    std::optional<std::string> coding("untouched");
    // Null may be passed for results the caller does not need, here the name and the tempo.
    ASSERT_NE(other.loadMidiFile(path("plain.mid"), nullptr, &coding, nullptr), nullptr);
    EXPECT_EQ(coding, std::optional<std::string>("untouched"));
}

// The missing folder is not created, and the failure comes back as false. The second save shows
// that name and coding may be null.
TEST_F(AudioSequencerTest, ASaveThatCannotBeWrittenIsReported) {
    seq.newPart(seq.newTrack(&p0), 0);
    EXPECT_FALSE(seq.saveMidiFile(path("no-such-folder/take.mid"), "Lead", "x", 120.0f));
    EXPECT_TRUE(seq.saveMidiFile(path("take.mid"), nullptr, nullptr, 120.0f));
}

// The render thread plays under the engine lock while the main thread records and jumps; under
// ThreadSanitizer this shows that every change and every read without the lock is safe.
TEST_F(AudioSequencerTest, RecordingWhileTheRenderThreadPlays) {
    seq.getSequencer()->setMidiOut(nullptr);
    engine.addInstrument(0, &instrument);
    SeqTrack* t = seq.newTrack(&p0);
    SeqPart* part = seq.newPart(t, 0);
    seq.seqStart();
    std::atomic<bool> stop{false};
    std::thread render([&] {
        std::vector<int16_t> out(2 * 256);
        while (!stop.load()) {
            // Taken anew in each round and released at its end, so the main thread gets its turns.
            // It is the lock that the host hands to the sequencer, which is what keeps recording
            // and rendering apart.
            std::lock_guard<std::mutex> guard(host.lock);
            seq.getSequencer()->run(256);
            engine.calc(out.data(), 256, nullptr, 10);
        }
    });
    while (seq.seqGetPos() == 0) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
        // Read without the lock, so the render thread may have moved on before the events are
        // inserted. The 64 samples of lead do not rule out an event that is late already.
        const int64_t pos = seq.seqGetPos();
        SeqEvent* on = seq.newKeyOnEvent(part, 40 + i % 40, 0.5f, pos + 64);
        // The key-off asks for the time of its key-on, so each pair also goes through the move by
        // one raster. A null key-on, as when the pool is used up, is skipped.
        if (on) seq.newKeyOffEvent(on, pos + 64);
        // Going back to 0 lets the render thread play the recorded events again while new ones are
        // added and every seventh pair is deleted.
        if (i % 100 == 0) seq.seqSetNewPos(0);
        if (i % 7 == 0 && on) seq.deleteEventAndLinks(on);
        seq.setVolume(i % 2 ? 1.0f : 0.5f);
    }
    // Set before the join, or the render loop would not end. The join has to come before the
    // locals that the thread uses by reference go out of scope.
    stop = true;
    render.join();
    EXPECT_TRUE(seq.seqInPlay());
}

}  // namespace
