// The recorder's tape panel on the real host, rack and sequencers, rendered through the render
// call itself (the null device pumped by hand): MIDI and audio takes, their limits, loops,
// positions, the controller state a MIDI take begins with, Save into the media folder and what
// a full, read-only or missing folder leaves behind.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/DigiButton.h"
#include "library/ClickSubviewController.h"
#include "app/MainSettings.h"
#include "engine/core/AudioParam.h"
#include "host/seq/SeqRecords.h"
#include "library/FileTitle.h"
#include "platform/audio/AudioFile.h"
#include "platform/ui/Window.h"
#include "TapeRig.h"

namespace orvo::test {
namespace {

using library::TapeSubviewController;
using library::RecView;

// The frames and the loudest sample of a WAVE file as read back.
struct ReadTake {
    // Stays 0 when the file cannot be decoded, so a comparison with the length of a real take then
    // fails by itself.
    int64_t frames = 0;
    float peak = 0.0f;
};
// Reads a whole file at once and returns zeros when decoding fails, so a missing or broken file
// shows up in the caller's checks. The decoder takes its capacity in stereo frames, half the
// number of floats.
ReadTake readWave(const std::string& path) {
    // Room for 130 seconds of stereo at 44100 Hz, 5,733,000 frames. That is ten seconds more than
    // the 120 second limit of an audio take, so even a take that fills the recorder fits.
    std::vector<float> samples(static_cast<size_t>(44100) * 2 * 130);
    const AudioDecodeResult r = decodeAudioFile(path, samples.data(), static_cast<int64_t>(samples.size() / 2));
    ReadTake take;
    if (!r.ok) return take;
    take.frames = r.frames;
    // The samples of both channels are interleaved, hence two per frame, and the peak is taken
    // over both.
    for (int64_t i = 0; i < r.frames * 2; ++i) take.peak = std::max(take.peak, std::fabs(samples[static_cast<size_t>(i)]));
    return take;
}

// The events of part 0 of a track, in order.
std::vector<const SeqEvent*> eventsOf(const SeqTrack* track) {
    // The pointers refer to events the sequencer owns. They may be used only until the track is
    // deleted, so callers copy out what they need before clearing a sequencer.
    std::vector<const SeqEvent*> events;
    for (const SeqEvent* e = AudioSequencer::getFirstEvent(AudioSequencer::getPart(track, 0)); e != nullptr;
         e = AudioSequencer::getNextEvent(e))
        events.push_back(e);
    return events;
}

// Keeps the order and repeats of the notes and leaves out key-offs and controllers, so tests can
// compare a take with a plain list such as {60}, whatever controller state was recorded in front
// of it.
std::vector<int32_t> keyOnKeys(const SeqTrack* track) {
    std::vector<int32_t> keys;
    for (const SeqEvent* e : eventsOf(track))
        if (AudioSequencer::isKeyOnEvent(e)) keys.push_back(e->key);
    return keys;
}

// The keys of the MIDI file at path, read into sequencer 3 (the preview slot) and removed again.
std::vector<int32_t> midiFileKeys(TapeRig& rig, const std::string& path) {
    std::string name;
    std::optional<std::string> coding;
    float bpm = 0.0f;
    AudioSequencer& preview = rig.seq(3);
    // The slot is emptied first so that nothing from an earlier read stays beside the loaded track
    // and takes room in the pools the sequencers share.
    preview.deleteAllTracks();
    SeqTrack* track = preview.loadMidiFile(path, &name, &coding, &bpm);
    // The keys are copied out as numbers before the next line deletes the track they were read
    // from.
    std::vector<int32_t> keys = keyOnKeys(track);
    preview.deleteAllTracks();
    return keys;
}

// Every test gets its own rig, because the framework builds a new fixture object for each one.
// Takes, titles and folder changes therefore do not carry over between tests, though loops inside
// a test must clean up between their rounds.
class TapePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running, so the tests can use the panel
        // without checking the rig again.
        ASSERT_TRUE(rig.screen.error().empty()) << rig.screen.error();
        ASSERT_TRUE(rig.ready());
    }
    TapeRig rig;
};

// ---- file names

TEST(TapeFileTitle, TitlesBecomeSafeNames) {
    // A slash turns into a dash, while an empty title, the two dot names and a title with a
    // control character fall back to Untitled as a whole. The hex escape in the table ends at the
    // N because N is not a hex digit; a letter from A to F in that place would be read as part of
    // the number.
    const struct {
        const char* title;
        const char* ext;
        const char* name;
    } cases[] = {
        {"Bass", "wav", "Bass.wav"},         {"Lead/Pad", "mid", "Lead-Pad.mid"}, {"/", "wav", "-.wav"},
        {"", "wav", "Untitled.wav"},         {".", "mid", "Untitled.mid"},        {"..", "wav", "Untitled.wav"},
        {"Bad\x01Name", "wav", "Untitled.wav"}, {"Piano 2", "wav", "Piano 2.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(library::fileNameForTitle(c.title, c.ext), c.name) << c.title;
}

// ---- MIDI takes

TEST_F(TapePanelTest, MidiTakeWithoutAKeyKeepsThePreviousTakeShownAndPlayable) {
    rig.midiTake({{60, 0.3}});
    SeqTrack* first = rig.panel->currentSeqTrack();
    ASSERT_NE(first, nullptr);
    // Recording swaps the sequencers between the slots, so the object's address is kept here. A
    // slot number alone could not show whether the swap was undone.
    AudioSequencer* holder = &rig.seq(0);

    // The same call starts and stops a recording. Half a second passes between the two without a
    // note, so this take holds no key and must be dropped in favour of the one before.
    rig.panel->record();
    rig.pump(0.5);
    rig.panel->record();

    EXPECT_EQ(rig.panel->currentSeqTrack(), first);
    EXPECT_EQ(&rig.seq(0), holder) << "the slots were not swapped back";
    EXPECT_EQ(rig.seq(0).getTrack(0), first);
    // The display has to point at the kept take's part again; a pointer to the dropped take would
    // leave it drawing deleted events.
    EXPECT_EQ(rig.panel->recView()->seqPart(), AudioSequencer::getPart(first, 0));
    EXPECT_EQ(keyOnKeys(first), std::vector<int32_t>{60});
    rig.panel->play();
    EXPECT_TRUE(rig.panel->inPlayback());
    rig.pump(0.2);
    rig.panel->play();
    EXPECT_FALSE(rig.panel->inPlayback());
}

TEST_F(TapePanelTest, MidiTakeStopsAtItsLimitWithAnAlertAndTheFileHoldsIt) {
    rig.panel->midi();
    rig.panel->record();
    rig.note(64, 0.5);
    // The note already took half a second of the take, so the rest brings the total to 240.1
    // seconds, just past the limit of 240.0.
    rig.pump(240.1 - 0.5);
    // Pumping only renders audio and does not run the main loop, so the limit check is called by
    // hand here instead of waiting for the record timer.
    rig.panel->updateRecord();
    ASSERT_NE(rig.panel->lastAlert(), nullptr);
    EXPECT_EQ(rig.panel->lastAlert()->title(), "Orvo Recorder");
    EXPECT_EQ(rig.panel->lastAlert()->message(), "Maximum MIDI recording time of 240.0 seconds exceeded!");
    EXPECT_FALSE(rig.panel->isRecording());
    EXPECT_FALSE(rig.panel->hasRecordTimer());
    EXPECT_EQ(rig.panel->recordMidiPath(), rig.recordsDir() + "/lastRecording.mid");
    // Reaching the limit must end the take as a normal stop does, with the file written. Reading
    // the key back shows that it holds the note and not merely that a path was set.
    EXPECT_EQ(midiFileKeys(rig, rig.panel->recordMidiPath()), std::vector<int32_t>{64});
}

TEST_F(TapePanelTest, AudioTakeEndsAtTheBuffersEndWithAnAlertAndIsSaved) {
    rig.panel->record();
    rig.note(60, 0.5);
    // With the note before it, this runs one second past the capacity, so the end of the buffer is
    // certainly reached.
    rig.pump(double{rig.audio().getMaximumSampleSeconds()} + 0.5);
    // Asked before the panel's update runs. After it, the check could no longer tell whether the
    // host or the panel ended the take.
    ASSERT_FALSE(rig.audio().isRecording()) << "the host did not end the take at its capacity";
    rig.panel->updateRecord();
    ASSERT_NE(rig.panel->lastAlert(), nullptr);
    EXPECT_EQ(rig.panel->lastAlert()->message(), "Maximum audio recording time of 120.0 seconds exceeded!");
    EXPECT_FALSE(rig.panel->hasRecordTimer());
    // The file is written in the background, and reading it earlier could find only a part of it.
    rig.audio().waitForFinishingSave();
    EXPECT_EQ(readWave(rig.recordsDir() + "/lastRecording.wav").frames, rig.audio().getSampleLength());
    // The take may end a little before the buffer does, but by fewer than 1024 frames.
    EXPECT_GT(rig.audio().getSampleLength(), rig.audio().getMaxSamples() - 1024);
}

TEST_F(TapePanelTest, DraggedMidiMarkersAreCutToTheRasterInTrackTime) {
    // The expected numbers below are worked out for this raster and do not hold for another one.
    ASSERT_EQ(rig.audio().getEventRaster(), 256);
    rig.midiTake({{60, 0.5}, {62, 0.5}}, 0.2);
    // Markers are given relative to the first event, while the sequencer counts from the start of
    // the track. This offset converts between the two.
    const int64_t t0 = AudioSequencer::seqGetFirstEventPos(rig.panel->currentSeqTrack());
    rig.panel->cycle();
    ASSERT_TRUE(rig.panel->inLoop());
    // Each marker is cut down to a multiple of 256 first and then moved by the offset. 1000 holds
    // 3 whole steps, which is 768, and 50000 holds 195, which is 49920. The sums with the offset
    // need not be multiples of 256 themselves.
    rig.panel->loopChangedLeftRight(1000, 50000);
    EXPECT_EQ(rig.panel->leftMidiLoopFrame(), 768 + t0);
    EXPECT_EQ(rig.panel->rightMidiLoopFrame(), 49920 + t0);
    EXPECT_EQ(rig.seq(0).getCycleLeft(), 768 + t0);
    EXPECT_EQ(rig.seq(0).getCycleRight(), 49920 + t0);
    // Playing in the loop starts at its left edge, and the play line counts from t0.
    rig.panel->play();
    EXPECT_EQ(rig.panel->playbackStartSamplePos(), 768 + t0);
    EXPECT_GE(rig.panel->getPlaybackPos(), 768);
    rig.panel->play();
}

TEST_F(TapePanelTest, MidiLoopDefaultsAreTheTakesEventsAndSwitchedOffItPlaysToTheEnd) {
    rig.midiTake({{60, 0.4}, {67, 0.4}}, 0.3);
    SeqTrack* track = rig.panel->currentSeqTrack();
    const int64_t t0 = AudioSequencer::seqGetFirstEventPos(track);
    // The default right edge is the time of the last event in the part, so the loop covers the
    // take without any silence recorded after it.
    const int64_t last = AudioSequencer::getEventSampleTime(AudioSequencer::getLastEvent(AudioSequencer::getPart(track, 0)));
    rig.panel->cycle();
    EXPECT_EQ(rig.panel->leftMidiLoopFrame(), t0);
    EXPECT_EQ(rig.panel->rightMidiLoopFrame(), last);
    // On the raster this region runs from 19968 to 29952, well inside the take, whose two notes
    // alone last 35280 frames.
    rig.panel->loopChangedLeftRight(20000, 30000);
    rig.panel->play();
    ASSERT_TRUE(rig.panel->inPlayback());
    // The end is measured from t0 wherever playback started: switched off, the take plays on.
    EXPECT_EQ(rig.panel->getPlaybackEndPos(), last - t0);
    // The loop is switched off while the take is playing inside it. Playback must go on past the
    // old right edge without a restart.
    rig.panel->cycle();
    EXPECT_FALSE(rig.panel->inLoop());
    // A tenth of a second is 4410 frames, which takes playback from the left edge to about 24378,
    // still before the last event. The update must therefore leave it running.
    rig.pump(0.1);
    rig.panel->updatePlayback();
    EXPECT_TRUE(rig.panel->inPlayback()) << "stopped early";
    // This is longer than the rest of the take, so the next update has to find the end, stop
    // playback and drop the timer.
    rig.pump(1.5);
    rig.panel->updatePlayback();
    EXPECT_FALSE(rig.panel->inPlayback());
    EXPECT_FALSE(rig.panel->hasPlaybackTimer());
}

TEST_F(TapePanelTest, ATapDuringMidiPlaybackJumpsOnTheRasterWithoutAHangingKey) {
    rig.midiTake({{48, 1.5}, {55, 2.0}}, 0.1);
    // Whether a key sounds is asked for one performer, so the test needs the index of the one the
    // sequencer plays.
    const int32_t player = rig.main().getPerformerIdxForSequencer(true);
    rig.panel->play();
    // One second in, the first note of 1.5 seconds is still held, so its key-off lies between here
    // and the jump target and would be skipped by a plain change of position.
    rig.pump(1.0);
    ASSERT_TRUE(rig.rack().isKeyOn(48, player)) << "the first note should sound now";
    const int64_t t0 = AudioSequencer::seqGetFirstEventPos(rig.panel->currentSeqTrack());
    // 88200 frames are 2.0 seconds, a point inside the second note.
    rig.panel->positionAt(88200);
    // 88200 is 136 above a multiple of 256, so the target is 88064 plus the offset of the first
    // event. The position may already be inside that raster step, hence the range below instead of
    // an exact match.
    const int64_t target = 88200 - 88200 % 256 + t0;
    EXPECT_GE(rig.seq(0).seqGetPos(), target);
    EXPECT_LT(rig.seq(0).seqGetPos(), target + 256);
    // A short render gives the key-off for the skipped note time to take effect before the key is
    // looked at.
    rig.pump(0.05);
    EXPECT_FALSE(rig.rack().isKeyOn(48, player)) << "the note before the jump hangs";
    EXPECT_TRUE(rig.panel->inPlayback());
    rig.panel->play();
    // In audio mode a tap does nothing.
    rig.audioTake(60, 0.3);
    rig.panel->play();
    // Nothing is rendered between the two readings, so only the tap itself could change the frame.
    const int64_t before = rig.audio().getPlaybackFrame();
    rig.panel->positionAt(1000);
    EXPECT_EQ(rig.audio().getPlaybackFrame(), before);
    rig.panel->play();
}

// Builds its own rig instead of using the fixture, because these settings have to be in place
// before the screen is created. Of the four knobs only the second is fully valid, with parameter
// 10 on controller 20. Of the two pad axes only X ends up with a usable parameter.
TEST(TapePanelControllers, TheTakeBeginsWithTheControllerStateAndSkipsBadReferences) {
    TapeRig rig(ui::Idiom::Tablet, [](UserDefaults& d) {
        d.setInt(app::kPerformanceParameterKeys[0], -1);  // a negative knob
        d.setInt(app::kPerformanceParameterKeys[1], 10);
        d.setInt(app::kPerformanceGroupKeys[1], 0);
        d.setInt(app::kPerformanceControllerKeys[1], 20);
        d.setInt(app::kPerformanceParameterKeys[2], 5000);  // outside its group
        d.setInt(app::kPerformanceParameterKeys[3], 12);
        d.setInt(app::kPerformanceGroupKeys[3], 0);
        d.setInt(app::kPerformanceControllerKeys[3], 300);  // no MIDI controller
        d.setInt(app::kXControllerKey, 16);
        d.setInt(app::kYControllerKey, 17);
    });
    ASSERT_TRUE(rig.ready());
    const int32_t inst = rig.main().currentInstrument();
    // The wheel and the pad axes find their target through an instrument parameter that holds an
    // encoded reference. The first two get valid ones.
    rig.rack().setParam({TapeSubviewController::kWheelParam, 0, inst}, encodeParamRef(20, 0));
    rig.rack().setParam({TapeSubviewController::kXParam, 0, inst}, encodeParamRef(21, 0));
    rig.rack().setParam({TapeSubviewController::kYParam, 0, inst}, 0.9f);  // names no parameter
    rig.midiTake({{60, 0.2}});
    const std::vector<const SeqEvent*> events = eventsOf(rig.panel->currentSeqTrack());
    ASSERT_FALSE(events.empty());
    // The pitch bend comes before all controllers, so a player has it set before anything else in
    // the take happens.
    EXPECT_EQ(events.front()->type, kSeqPitchBend);
    std::vector<int32_t> controllers;
    for (const SeqEvent* e : events) {
        if (e->type != kSeqController) continue;
        controllers.push_back(e->controller);
        EXPECT_GE(e->param, 0);
        EXPECT_LE(e->controller, 127);
    }
    // 1 is the modulation wheel, 16 the X axis and 20 the second knob. The other knobs and the Y
    // axis on 17 leave no event at all, and the comparison also fixes the order in which the three
    // are written.
    EXPECT_EQ(controllers, (std::vector<int32_t>{1, 16, 20}));
}

// The pools are shared by all sequencers: a large file in sequencer 0 (slot 1 once recording
// swaps) may hold every track, or every part.
TEST_F(TapePanelTest, UsedUpSequencerPoolsAlertAndRecordNothing) {
    // The first round uses up parts and tracks, so a new take cannot even get its track. The
    // second leaves tracks free, so the start gets further and fails at the part, and the track
    // made by then has to be removed again.
    for (const bool tracksToo : {true, false}) {
        SCOPED_TRACE(tracksToo ? "no track left" : "no part left");
        // Emptied so that the count of 0 expected for this slot afterwards means that the failed
        // start left nothing there.
        rig.seq(1).deleteAllTracks();
        AudioSequencer* holder = &rig.seq(0);
        holder->deleteAllTracks();
        SeqTrack* big = holder->newTrack(rig.rack().getPerformer(2));
        ASSERT_NE(big, nullptr);
        // The loop has no body: each call takes one more part from the pool until none is left and
        // null comes back.
        while (holder->newPart(big, 0) != nullptr) {
        }
        if (tracksToo)
            while (holder->newTrack(rig.rack().getPerformer(2)) != nullptr) {
            }
        // Counted after the pools are filled, so a single leftover track from the failed start
        // would show as a difference.
        const int32_t tracks = holder->getCountTracks();
        rig.panel->midi();
        rig.panel->record();
        EXPECT_FALSE(rig.panel->isRecording());
        // The rack must not be left in record either, or the next start would find it busy
        // although the panel shows no recording.
        EXPECT_FALSE(rig.rack().seqInRecord());
        EXPECT_FALSE(rig.panel->hasRecordTimer());
        EXPECT_EQ(&rig.seq(0), holder);
        EXPECT_EQ(rig.seq(0).getCountTracks(), tracks);
        EXPECT_EQ(rig.seq(1).getCountTracks(), 0);
        ASSERT_NE(rig.panel->lastAlert(), nullptr);
        EXPECT_NE(rig.panel->lastAlert()->message().find("used up"), std::string::npos);
        // Gives the parts and tracks back to the shared pools. The next round and the recording
        // after the loop depend on it.
        holder->deleteAllTracks();
    }
    // Once the pools have room again, recording works.
    rig.midiTake({{62, 0.2}});
    EXPECT_EQ(keyOnKeys(rig.panel->currentSeqTrack()), std::vector<int32_t>{62});
}

TEST_F(TapePanelTest, TheMidiWriterWritesTheShownTrackNotTheFirst) {
    rig.midiTake({{60, 0.2}});
    // A second track in front of the take, as a loaded file would have.
    AudioSequencer& seq = rig.seq(0);
    SeqTrack* other = seq.newTrack(rig.rack().getPerformer(2));
    SeqPart* part = seq.newPart(other, 0);
    // A single note on key 72 over a tenth of a second, a key the take does not contain, so the
    // two tracks can be told apart by their files.
    seq.newKeyOnOffEvents(part, 72, 0.8f, 0, 4410);
    // Finds the take by ruling out the new track, so the test does not depend on the index at
    // which a new track is inserted.
    SeqTrack* shown = rig.seq(0).getTrack(1) == other ? rig.seq(0).getTrack(0) : rig.seq(0).getTrack(1);
    rig.panel->setCurrentSeqTrack(other);
    // The file is written once for each track. A writer that picked a track by a fixed index would
    // pass for one of them and fail for the other.
    ASSERT_TRUE(rig.panel->saveMidiRecording());
    EXPECT_EQ(midiFileKeys(rig, rig.panel->recordMidiPath()), std::vector<int32_t>{72});
    rig.panel->setCurrentSeqTrack(shown);
    ASSERT_TRUE(rig.panel->saveMidiRecording());
    EXPECT_EQ(midiFileKeys(rig, rig.panel->recordMidiPath()), std::vector<int32_t>{60});
}

// ---- audio takes

TEST_F(TapePanelTest, AudioLoopWithoutMarkersIsTheWholeTakeAndTheRightMarkerStaysInside) {
    rig.audioTake(60, 0.5);
    const int64_t length = rig.audio().getSampleLength();
    ASSERT_GT(length, 0);
    const Sample& range = rig.audio().getPlaybackInstrument()->getSample(0);
    // Reads the range afresh from the host's sample at every call, so each check sees what would
    // be played now. The start is included and the end is not.
    const auto played = [&] { return std::pair<int64_t, int64_t>(range.getStart(), range.getEnd()); };
    using Range = std::pair<int64_t, int64_t>;
    rig.panel->cycle();
    ASSERT_TRUE(rig.panel->inLoop());
    EXPECT_EQ(rig.panel->leftWaveLoopFrame(), 0);
    // The right marker names the last frame played, while the host's end is the frame after it. A
    // take of 1000 frames has its marker at 999 and its end at 1000.
    EXPECT_EQ(rig.panel->rightWaveLoopFrame(), length - 1);
    EXPECT_EQ(played(), Range(0, length));

    // The right marker dragged to the very end reports the take's length: the last frame is
    // kept, the host gets the end after it, also after the loop went off and on again.
    rig.panel->loopChangedLeftRight(1000, length);
    EXPECT_EQ(rig.panel->rightWaveLoopFrame(), length - 1);
    EXPECT_EQ(played(), Range(1000, length));
    // With the loop off the whole take is played, but the panel keeps the markers and hands them
    // over again when the loop comes back on.
    rig.panel->cycle();
    EXPECT_EQ(played(), Range(0, length));
    rig.panel->cycle();
    EXPECT_EQ(rig.panel->rightWaveLoopFrame(), length - 1);
    EXPECT_EQ(played(), Range(1000, length));

    // Markers beyond the take, or crossed, stay inside it and one frame apart.
    const struct {
        // The first pair is what the display reports, with the right value one past the last
        // frame. The second pair is what the panel must keep, with the right marker as the last
        // frame itself.
        int64_t left, right, wantLeft, wantRight;
    } cases[] = {
        {-50, length + 500, 0, length - 1},
        {length + 10, length + 20, length - 2, length - 1},
        {5000, 5000, 5000, 5001},
        {5000, 8000, 5000, 7999},
    };
    // A left marker beyond the end is held at length - 2 so that a right one still fits after it.
    // For 5000 and 5000 the right would become 4999 and is raised to 5001. The playback check
    // below uses the region of the last row, so that row has to stay last.
    for (const auto& c : cases) {
        rig.panel->loopChangedLeftRight(c.left, c.right);
        EXPECT_EQ(rig.panel->leftWaveLoopFrame(), c.wantLeft) << c.left;
        EXPECT_EQ(rig.panel->rightWaveLoopFrame(), c.wantRight) << c.right;
        EXPECT_EQ(played(), Range(c.wantLeft, c.wantRight + 1)) << c.left;
    }
    // It plays inside the region.
    rig.panel->play();
    // These 0.02 seconds are 882 frames, far less than the 3000 of the region, so playback does
    // not reach the right edge yet.
    rig.pump(0.02);
    EXPECT_GE(rig.audio().getPlaybackFrame(), 5000);
    EXPECT_LT(rig.audio().getPlaybackFrame(), 8000);
    rig.panel->play();
}

TEST_F(TapePanelTest, AudioTakeIsInRecordsAndItsCopyIsByteIdenticalUnderAFreeName) {
    rig.setProgramTitle("Bass");
    rig.audioTake(57, 0.6);
    const std::string last = rig.recordsDir() + "/lastRecording.wav";
    EXPECT_EQ(rig.panel->recordWavePath(), last);
    const ReadTake take = readWave(last);
    EXPECT_EQ(take.frames, rig.audio().getSampleLength());
    // A silent take would have the right length as well, so the peak shows that the note was
    // really recorded.
    EXPECT_GT(take.peak, 0.05f) << "the note is not in the take";

    // Takes the name the copy would get, which forces the numbered name Bass1.wav. The stream is a
    // temporary and closes at the end of the statement, so the content is on disk before Save
    // looks at the folder.
    std::ofstream(rig.mediaDir() + "/Bass.wav") << "someone else's file";
    rig.panel->save();
    ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); }));
    EXPECT_EQ(rig.panel->lastSavedPath(), rig.mediaDir() + "/Bass1.wav");
    EXPECT_EQ(TapeRig::readFile(rig.panel->lastSavedPath()), TapeRig::readFile(last));
    EXPECT_EQ(TapeRig::readFile(rig.mediaDir() + "/Bass.wav"), "someone else's file");
    // The complete list is compared, so a temporary file left beside the copy would fail here too.
    EXPECT_EQ(TapeRig::filesIn(rig.mediaDir()), (std::vector<std::string>{"Bass.wav", "Bass1.wav"}));
}

TEST_F(TapePanelTest, SaveDuringTheBackgroundSaveWaitsWithTheScreenAnswering) {
    rig.setProgramTitle("Long");
    rig.panel->record();
    rig.pump(0.05);
    // A minute of audio makes the file large enough that its background save is likely to be still
    // running when Save is pressed.
    rig.note(60, 60.0);
    rig.panel->record();
    // How far the background save has come depends on the machine. The waiting state is therefore
    // checked only if the save was still running, while the end result is checked in both cases.
    const bool stillSaving = rig.audio().isInBackgroundSave();
    rig.panel->save();
    if (stillSaving) {
        EXPECT_TRUE(rig.panel->isWaitingToSave());
        EXPECT_FALSE(rig.panel->saveButton()->isEnabled());
        EXPECT_FALSE(rig.panel->recButton()->isEnabled());
        // The screen answers meanwhile: a second Save or a Record are not taken.
        rig.panel->save();
        rig.panel->record();
        EXPECT_FALSE(rig.panel->isRecording());
    }
    ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); }, 30.0));
    EXPECT_TRUE(rig.panel->saveButton()->isEnabled());
    EXPECT_EQ(rig.panel->lastSavedPath(), rig.mediaDir() + "/Long.wav");
    EXPECT_EQ(TapeRig::readFile(rig.panel->lastSavedPath()), TapeRig::readFile(rig.recordsDir() + "/lastRecording.wav"));
}

TEST_F(TapePanelTest, MidiSaveCopiesTheTakeWithTheProgramIntoTheMediaFolder) {
    rig.setProgramTitle("Keys/Soft");
    rig.midiTake({{65, 0.3}});
    rig.panel->save();
    ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); }));
    // The slash in the title must not be taken as a subfolder of the media folder.
    EXPECT_EQ(rig.panel->lastSavedPath(), rig.mediaDir() + "/Keys-Soft.mid");
    EXPECT_EQ(TapeRig::readFile(rig.panel->lastSavedPath()), TapeRig::readFile(rig.panel->recordMidiPath()));
    EXPECT_EQ(midiFileKeys(rig, rig.panel->lastSavedPath()), std::vector<int32_t>{65});
}

// ---- folders that refuse the take

// Read-only folders for the last take and the copy: the stop alerts, Save alerts with the reason
// and leaves no file, the take still plays, and Save succeeds once the media folder is writable.
// Without root the folders are made read-only by their modes; root, whom modes do not stop, gets
// read-only file systems of its own over both folders in a child's private mount namespace.
TEST_F(TapePanelTest, ReadOnlyFoldersAlertLeaveNoPartialFileAndARetrySucceeds) {
    rig.setProgramTitle("Pad");
    // The scenario's failed checks as bits; block and unblock make the folders refuse and take.
    const auto scenario = [this](const std::function<bool()>& block, const std::function<bool()>& unblockMedia,
                                 const char* reason) {
        // Failures are gathered as bits instead of test assertions, because the scenario may run
        // in a child process whose assertion results the parent's test would not see.
        int code = 0;
        // Without folders that refuse, the other checks would mean nothing, so the scenario ends
        // here.
        if (!block()) return 512;
        rig.audioTake(60, 0.3);
        if (rig.panel->lastAlert() == nullptr) code |= 1;  // a take not written at stop alerts
        rig.panel->save();
        if (!rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); })) code |= 2;
        if (!rig.panel->lastSavedPath().empty()) code |= 4;
        if (rig.panel->lastAlert() == nullptr || rig.panel->lastAlert()->message().find(reason) == std::string::npos)
            code |= 8;
        if (!TapeRig::filesIn(rig.mediaDir()).empty()) code |= 16;
        rig.panel->play();
        if (!rig.panel->inPlayback()) code |= 64;  // the take is gone
        rig.panel->play();
        // Only the media folder is opened again. The records folder still refuses, so no last take
        // is on disk and the retry has to write from the take in memory.
        if (!unblockMedia()) return code | 512;
        rig.panel->save();
        if (!rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); })) code |= 2;
        if (rig.panel->lastSavedPath() != rig.mediaDir() + "/Pad.wav") code |= 128;
        if (readWave(rig.panel->lastSavedPath()).frames != rig.audio().getSampleLength()) code |= 256;
        return code;
    };
    const char* kBits = "failed checks (bits): 1 no alert at stop, 2 Save never ended, 4 a copy was reported, 8 no "
                        "alert with the reason, 16 a file in the media folder, 64 the take does not play, 128 the "
                        "retry did not save, 256 the retry's file is not the take, 512 the folders could not be set";
    if (::geteuid() != 0) {
        const int code = scenario(
            [&] {
                // Mode 0500 leaves the owner listing and entering the folder but not creating
                // files in it.
                return ::chmod(rig.recordsDir().c_str(), 0500) == 0 && ::chmod(rig.mediaDir().c_str(), 0500) == 0;
            },
            [&] { return ::chmod(rig.mediaDir().c_str(), 0755) == 0; }, "Permission denied");
        EXPECT_EQ(code, 0) << kBits;
        return;
    }
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a child made by fork cannot start the save thread under ThreadSanitizer";
#endif
    // The exit code by which the child says that it could not get a mount namespace, which the
    // parent turns into a skipped test.
    constexpr int kNoNamespace = 77;
    // The child works on a copy of the rig's memory, so its takes are unknown to the parent. The
    // files on disk are shared by both, apart from what the child mounts over them.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file system is mounted writable and then remounted read-only. It starts empty and
        // hides what the folder held, but only for the child.
        const auto readOnly = [](const std::string& folder) {
            return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m") == 0 &&
                   ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        };
        // Making every mount private has to come before the first new one. Otherwise the mounts
        // could spread from the child's namespace to the rest of the system.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoNamespace);
        const int code = scenario([&] { return readOnly(rig.recordsDir()) && readOnly(rig.mediaDir()); },
                                  [&] { return ::mount(nullptr, rig.mediaDir().c_str(), nullptr, MS_REMOUNT, nullptr) == 0; },
                                  "Read-only file system");
        // The hard exit below neither flushes the standard streams nor runs destructors. Messages
        // are therefore flushed by hand, and the child does not tear down folders the parent's rig
        // still owns.
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself, so this comes before it is
    // read.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace of our own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << kBits;
}

// A full disk, as a file-size limit of 0 in a child process (SIGXFSZ ignored, so every write
// fails with EFBIG): the last take and then the copy fail; once the limit is lifted, Save
// succeeds. For both kinds of take.
TEST_F(TapePanelTest, AFullDiskAlertsLeavesNoPartialFileAndARetrySucceeds) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a child made by fork cannot start the save thread under ThreadSanitizer";
#endif
    for (const bool midi : {false, true}) {
        SCOPED_TRACE(midi ? "MIDI take" : "audio take");
        rig.setProgramTitle("Full");
        // The child of the round before saved its copy into the same folder on disk. It would make
        // the check for an empty media folder fail, so it is removed before the next fork.
        for (const std::string& f : TapeRig::filesIn(rig.mediaDir())) std::filesystem::remove(rig.mediaDir() + "/" + f);
        const std::string saved = rig.mediaDir() + (midi ? "/Full.mid" : "/Full.wav");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 0;
            // Sets a bit and goes on, so one run shows every failed check and not only the first.
            const auto fail = [&code](int bit) { code |= bit; };
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit none = old;
            // Only the soft limit is lowered. The hard limit stays as it was, because an ordinary
            // process could not raise it again for the retry.
            none.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &none);
            if (midi)
                rig.midiTake({{60, 0.3}});
            else
                rig.audioTake(60, 0.5);
            if (rig.panel->lastAlert() == nullptr) fail(1);
            rig.panel->save();
            if (!rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); })) fail(2);
            if (!rig.panel->lastSavedPath().empty()) fail(4);
            // The system's text for EFBIG says that the file is too large, so this word shows that
            // the alert carries the real reason.
            if (rig.panel->lastAlert() == nullptr || rig.panel->lastAlert()->message().find("large") == std::string::npos)
                fail(8);
            if (!TapeRig::filesIn(rig.mediaDir()).empty()) fail(16);
            // The last take failed in the records folder as well, so that folder is searched for
            // unfinished temporary files too.
            for (const std::string& f : TapeRig::filesIn(rig.recordsDir()))
                if (f.find(".orvo-tmp-") != std::string::npos) fail(32);
            rig.panel->play();
            if (!rig.panel->inPlayback()) fail(64);
            rig.panel->play();
            ::setrlimit(RLIMIT_FSIZE, &old);
            rig.panel->save();
            if (!rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); })) fail(2);
            if (rig.panel->lastSavedPath() != saved) fail(128);
            // A MIDI copy is judged by its keys and an audio copy by its frame count. An empty or
            // cut file fails in either case.
            if (midi ? midiFileKeys(rig, saved) != std::vector<int32_t>{60}
                     : readWave(saved).frames != rig.audio().getSampleLength())
                fail(256);
            std::fflush(nullptr);
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): 1 no alert at stop, 2 Save never ended, "
                                             "4 a copy was reported, 8 no alert with the reason, 16 a file in the "
                                             "media folder, 32 a temporary file left, 64 the take does not play, "
                                             "128 the retry did not save, 256 the retry's file is not the take";
    }
}

// A records folder that cannot take the take (a file stands in its place, which stops root as
// well): the stop alerts, and Save writes the take from memory into the media folder.
TEST_F(TapePanelTest, ATakeNotWrittenAtStopIsSavedFromMemory) {
    for (const bool midi : {false, true}) {
        SCOPED_TRACE(midi ? "MIDI take" : "audio take");
        rig.setProgramTitle(midi ? "Memo" : "Tape");
        // A plain file takes the folder's name, so no file can be created below that path. Modes
        // play no part in this, which is why it stops root too.
        std::filesystem::remove_all(rig.recordsDir());
        std::ofstream(rig.recordsDir()) << "not a folder";
        if (midi)
            rig.midiTake({{67, 0.3}});
        else
            rig.audioTake(67, 0.4);
        ASSERT_NE(rig.panel->lastAlert(), nullptr);
        EXPECT_NE(rig.panel->lastAlert()->message().find("could not be written"), std::string::npos);
        rig.panel->save();
        ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); }));
        const std::string saved = rig.mediaDir() + (midi ? "/Memo.mid" : "/Tape.wav");
        EXPECT_EQ(rig.panel->lastSavedPath(), saved);
        if (midi)
            EXPECT_EQ(midiFileKeys(rig, saved), std::vector<int32_t>{67});
        else
            EXPECT_EQ(readWave(saved).frames, rig.audio().getSampleLength());
        // Only the nine read, write and execute bits are compared. The finished copy must be
        // readable by other users, not just by its owner.
        EXPECT_EQ(std::filesystem::status(saved).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0644));
        EXPECT_EQ(TapeRig::filesIn(rig.mediaDir()).size(), 1u) << "a temporary file is left";
        // Removes the copy and puts the real folder back in place of the plain file, so the second
        // round starts like the first and again expects exactly one file.
        std::filesystem::remove(saved);
        std::filesystem::remove(rig.recordsDir());
        std::filesystem::create_directories(rig.recordsDir());
    }
}

TEST_F(TapePanelTest, AMissingMediaFolderAlertsAndKeepsTheTake) {
    rig.setProgramTitle("Gone");
    rig.audioTake(62, 0.3);
    std::filesystem::remove_all(rig.mediaDir());
    rig.panel->save();
    ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); }));
    EXPECT_EQ(rig.panel->lastSavedPath(), "");
    ASSERT_NE(rig.panel->lastAlert(), nullptr);
    // This is the system's text for a missing path. It also shows that Save reports the missing
    // folder and does not create it.
    EXPECT_NE(rig.panel->lastAlert()->message().find("No such file"), std::string::npos)
        << rig.panel->lastAlert()->message();
    EXPECT_TRUE(std::filesystem::exists(rig.recordsDir() + "/lastRecording.wav"));
    std::filesystem::create_directories(rig.mediaDir());
    // No new take is recorded in between, so a success here proves that the failed Save kept both
    // the take and the ability to save it.
    rig.panel->save();
    ASSERT_TRUE(rig.runLoopUntil([&] { return !rig.panel->isWaitingToSave(); }));
    EXPECT_EQ(rig.panel->lastSavedPath(), rig.mediaDir() + "/Gone.wav");
}

// ---- timers and panels

TEST(TapePanelTimers, SlowDevicesUpdateLessOften) {
    // The two clock rates lie on either side of 600 MHz. At 500 the recording display updates
    // every 0.5 seconds and the play line every 0.05; at 1000 it is 0.1 and 0.025.
    for (const uint32_t mhz : {500u, 1000u}) {
        // The folder and the environment are declared before the screen, so they are destroyed
        // after it. The home path must also be set before the screen is built.
        TempDir home;
        ScopedEnv env;
        env.set("ORVO_HOME", home.path());
        PreparedMainScreen screen(home.path(), ui::Idiom::Tablet, 1.0f, mhz);
        ASSERT_TRUE(screen.error().empty());
        screen.main->showScreen(app::Screen::Tape);
        auto* tape = dynamic_cast<library::TapeViewController*>(screen.main->screen(app::Screen::Tape));
        ASSERT_NE(tape, nullptr);
        TapeSubviewController* panel = tape->tapeSubviewController();
        panel->record();
        EXPECT_DOUBLE_EQ(panel->recordTimerInterval(), mhz < 600 ? 0.5 : 0.1) << mhz;
        panel->record();
        panel->play();
        EXPECT_DOUBLE_EQ(panel->playbackTimerInterval(), mhz < 600 ? 0.05 : 0.025) << mhz;
        panel->play();
        // The short recording above may still be written in the background. It has to finish
        // before this round's screen and folder are destroyed.
        screen.audio.waitForFinishingSave();
    }
}

TEST_F(TapePanelTest, TheClickButtonShowsTheClickPanelAndShowingTheScreenBringsTheTapePanelBack) {
    rig.panel->click();
    EXPECT_EQ(rig.tape->lastSubviewController(), static_cast<app::BaseViewController*>(rig.tape->clickSubviewController()));
    ASSERT_NE(rig.tape->clickSubviewController(), nullptr);
    // The tape panel has to leave the view tree, not just be covered, or it would still be there
    // to take touches.
    EXPECT_FALSE(rig.panel->view()->superview());
    rig.main().showScreen(app::Screen::Tape);
    EXPECT_EQ(rig.tape->lastSubviewController(), static_cast<app::BaseViewController*>(rig.panel));
    EXPECT_EQ(rig.panel->view()->superview(), rig.tape->view().get());
}

// The accessory's record and play buttons reach the screen's hooks: they act as the panel's own.
TEST_F(TapePanelTest, TheScreensRecordAndPlayHooksPressThePanelsButtons) {
    // Called through the base class, the way the accessory reaches a screen, so the test fails if
    // the tape screen does not override the hooks.
    app::BaseViewController& screen = *rig.tape;
    screen.toggleRecording();
    rig.note(60, 0.2);
    rig.pump(0.3);
    EXPECT_TRUE(rig.panel->isRecording());
    screen.toggleRecording();
    EXPECT_FALSE(rig.panel->isRecording());
    screen.togglePlayback();
    EXPECT_TRUE(rig.panel->inPlayback());
    rig.pump(0.1);
    screen.togglePlayback();
    EXPECT_FALSE(rig.panel->inPlayback());
    // The take was an audio one, so its background save must end before the rig goes away.
    rig.screen.audio.waitForFinishingSave();
}

// The panel through the window: touches on its buttons and its display, and its timers on the
// main loop.
TEST_F(TapePanelTest, TouchesAndTimersDriveThePanel) {
    UiHarness& ui = rig.screen.ui;
    ui.tap(UiHarness::centerOf(*rig.panel->midiButton()));
    ASSERT_TRUE(rig.panel->inMidiMode());
    ui.tap(UiHarness::centerOf(*rig.panel->recButton()));
    ASSERT_TRUE(rig.panel->isRecording());
    rig.pump(0.1);
    // Three seconds for the first note put the later jump to 2.0 seconds well inside the take.
    rig.note(60, 3.0);
    rig.note(64, 0.5);
    ui.tap(UiHarness::centerOf(*rig.panel->recButton()));
    ASSERT_FALSE(rig.panel->isRecording());
    ui.tap(UiHarness::centerOf(*rig.panel->playButton()));
    ASSERT_TRUE(rig.panel->inPlayback());
    rig.pump(0.5);
    // Pumping moves the sequencer but fires no timers. Only the main loop lets the playback timer
    // run and bring the play line up to the new position.
    rig.runLoopFor(0.1);
    RecView& display = *rig.panel->recView();
    EXPECT_GT(display.linePos(), 0) << "the play line does not follow";
    // A tap on the display at the point of 2.0 s jumps there.
    const float fps = display.framesPerOverviewStep();
    ASSERT_GT(fps, 0.0f);
    // Dividing by the frames per step gives the display's own x coordinate for 2.0 seconds. The
    // tap goes through the window, so the point is converted first.
    const ui::Point at = display.convertPointToView({88200.0f / fps, display.bounds().size.height * 0.5f}, nullptr);
    ui.tap(at);
    const int64_t t0 = AudioSequencer::seqGetFirstEventPos(rig.panel->currentSeqTrack());
    // The jump may be off by one raster step of 256 frames and by one step of the display, since a
    // touch cannot be placed more finely than that.
    EXPECT_NEAR(static_cast<double>(rig.seq(0).seqGetPos()), 88200.0 + static_cast<double>(t0), 256.0 + fps);
    ui.tap(UiHarness::centerOf(*rig.panel->playButton()));
    EXPECT_FALSE(rig.panel->inPlayback());
    rig.runLoopFor(0.05);
    // With playback stopped and the main loop run once more, -1 means that no play line is drawn.
    EXPECT_EQ(display.linePos(), -1);
}

TEST_F(TapePanelTest, ButtonsShowTheModeAndTheState) {
    // A new panel starts in audio mode, and the dark button marks the mode in use.
    EXPECT_TRUE(rig.panel->waveButton()->isDark());
    EXPECT_FALSE(rig.panel->midiButton()->isDark());
    rig.panel->midi();
    EXPECT_TRUE(rig.panel->midiButton()->isDark());
    rig.panel->record();
    EXPECT_STREQ(rig.panel->recButton()->digiTitle(), "Stop");
    EXPECT_TRUE(rig.panel->recButton()->isDark());
    rig.panel->wave();  // refused while recording
    EXPECT_TRUE(rig.panel->inMidiMode());
    // The take needs a key, because one without any is dropped at the stop and would leave nothing
    // for the play button to start.
    rig.note(60, 0.2);
    rig.panel->record();
    EXPECT_STREQ(rig.panel->recButton()->digiTitle(), "Rec.");
    rig.panel->play();
    EXPECT_STREQ(rig.panel->playButton()->digiTitle(), "Stop");
    rig.panel->play();
    EXPECT_STREQ(rig.panel->playButton()->digiTitle(), "Play");
}

}  // namespace
}  // namespace orvo::test
