// The media library on a prepared main screen with the real host, rack and sequencers: which
// entries are listed and how long they are, the track sheet, previews that lend a file's
// program and give it back, loading into the recorder, renames and the sign-in's resumption.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/seq/AudioSequencer.h"
#include "library/MediaRig.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using test::MediaRig;
using test::midiFile;
using test::midiTrack;

constexpr double kRate = 44100.0;

// ---- the list

TEST(MediaList, ListsAudioAndMidiFilesDirectlyInTheFolderWithTheirLengths) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    // The two waves have different rates on purpose: 48000 frames at 48 kHz last 1.0 s and 22050
    // frames at 44.1 kHz last 0.5 s. Taking 44100 for both would give about 1.09 s for this one,
    // which is outside the 0.02 s tolerance below.
    test::writeSineWave(r.path("one second.wav"), 48000, 48000, 440.0);
    test::writeSineWave(r.path("half.aiff.wav"), 44100, 22050, 440.0);
    // Four beats at 120 bpm: the last key-off at 2 s.
    r.write("song.mid", midiFile({midiTrack("Lead", "", {60, 62, 64, 65})}));
    // MIDI data under an audio extension is expected as type 1, so the kind of a row comes from
    // the content and not from the name. Its single note at 120 bpm lasts half a second.
    r.write("midi named.wav", midiFile({midiTrack("", "", {60})}));
    // From here on come entries that must not show up as rows: a folder, a wave inside it, a file
    // with a foreign extension, three bytes that stop short of the four-byte "MThd" mark, and an
    // empty file.
    fs::create_directory(r.path("sub"));
    test::writeSineWave(r.path("sub/deep.wav"), 44100, 4410, 440.0);
    r.write("patch.orvopro", "x");
    r.write("tiny", "MTh");
    r.write("empty.wav", "");
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // listing that simply opened the entry would hang the test instead of leaving the row out.
    ASSERT_EQ(::mkfifo(r.path("fifo.wav").c_str(), 0600), 0);
    r.write("broken.mid", "MThd\x00\x00\x00\x06garbage");
    // The data begins with the RIFF mark but goes on as plain text, so matching the first four
    // bytes is not enough to be listed as audio.
    r.write("noise.wav", "RIFF this is not audio at all, only text");
    MediaViewController& media = r.show();
    // Keying the rows by name makes the comparison independent of the list's sort order. The pair
    // holds the type, 0 for audio and 1 for MIDI, and the length in seconds.
    std::map<std::string, std::pair<int, float>> rows;
    for (const auto& item : media.fileList()) rows[item->name()] = {item->type(), item->secs()};
    const std::map<std::string, std::pair<int, float>> expected{
        {"half.aiff.wav", {0, 0.5f}},
        {"midi named.wav", {1, 0.5f}},
        {"one second.wav", {0, 1.0f}},
        {"song.mid", {1, 2.0f}},
    };
    // The sizes are compared first. Once every expected name is also found below, equal sizes mean
    // that no further name is listed.
    ASSERT_EQ(rows.size(), expected.size()) << ::testing::PrintToString(MediaRig::shown(media));
    for (const auto& [name, row] : expected) {
        ASSERT_EQ(rows.count(name), 1u) << name;
        EXPECT_EQ(rows[name].first, row.first) << name;
        EXPECT_NEAR(rows[name].second, row.second, 0.02f) << name;
    }
    // The scratch sequencer gives its events back to the pool.
    EXPECT_EQ(r.seq(MediaViewController::kListSequencer).getCountTracks(), 0);
    EXPECT_EQ(media.innerView(), media.scrollView());
}

TEST(MediaList, TheSelectionSurvivesARebuild) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    test::writeSineWave(r.path("a.wav"), 44100, 441, 440.0);
    test::writeSineWave(r.path("b.wav"), 44100, 441, 440.0);
    MediaViewController& media = r.select("b.wav");
    // The new name sorts before both others, so b.wav moves from row 1 to row 2. A selection
    // remembered as a row number would point at a.wav after the reload.
    test::writeSineWave(r.path("0.wav"), 44100, 441, 440.0);
    media.loadFileList();
    EXPECT_EQ(media.getSelectedName(), "b.wav");
    EXPECT_EQ(MediaRig::shown(media), (std::vector<std::string>{"0.wav", "a.wav", "b.wav"}));
}

// ---- titles and the track sheet

TEST(MediaTrackSheet, TitlesShowValidTextOfAtMost64Characters) {
    // Both texts may be null, as a track need not carry them. The index is the zero-based position
    // in the file and counts only when there is no text: index 3 gives "Track 4".
    struct Case {
        const char* name;
        const char* instrument;
        int32_t index;
        std::string title;
    };
    const std::string longName(100, 'x');
    // Each byte that belongs to no valid UTF-8 sequence becomes its own U+FFFD (EF BF BD): the two
    // overlong bytes give two, the surrogate's three give three, and a sequence cut after two
    // bytes gives two, not one for the whole. The literal "A\xff" "B" is split because B is a hex
    // digit and would otherwise be read as part of the escape.
    const std::vector<Case> cases{
        {"Bass", "Piano", 0, "Bass (Piano)"},
        {"Bass", nullptr, 1, "Bass"},
        {"", "Piano", 2, "Piano"},
        {nullptr, nullptr, 3, "Track 4"},
        {"A\xff" "B", nullptr, 0, "A\xEF\xBF\xBD" "B"},
        {"\xC0\xAF", nullptr, 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong
        {"\xED\xA0\x80", nullptr, 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"caf\xC3\xA9", nullptr, 0, "caf\xC3\xA9"},
        {"end\xE2\x82", nullptr, 0, "end\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut sequence
        {longName.c_str(), nullptr, 0, std::string(64, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaViewController::trackTitle(c.name, c.instrument, c.index), c.title) << c.title;
    // Characters, not bytes, are counted.
    std::string wide;
    // Seventy two-byte characters make 140 bytes. Cut to 64 characters, 128 bytes remain, while a
    // limit counted in bytes would leave 64 and might split a character elsewhere.
    for (int i = 0; i < 70; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(MediaViewController::displayText(wide, 64).size(), 128u);
}

TEST(MediaTrackSheet, OffersOnlyTracksWithEventsAndPlaysTheChosenOne) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    // The first track has no notes and gets no button, so buttons 0, 1 and 2 stand for the file's
    // tracks 1, 2 and 3. Code that takes the button number as the track number would be off by one
    // here.
    r.write("three.mid", midiFile({midiTrack("Conductor", "", {}), midiTrack("Lead", "Piano", {60}),
                                   midiTrack("", "", {64, 65}), midiTrack("Bad\xfe", "", {67})}));
    MediaViewController& media = r.select("three.mid");
    media.play();
    ui::ActionSheet* sheet = media.trackActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Select Track from MIDI File");
    // There is no cancel button to press. Leaving the sheet without a choice is reported as a
    // dismissal with kNoButton, which a later test uses.
    EXPECT_EQ(sheet->cancelButtonIndex(), ui::ChoicePanel::kNoButton);
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitle(0), "Lead (Piano)");
    // The number comes from the track's place in the file, index 2, and not from its button, index
    // 1. The nameless track therefore reads "Track 3" although it is the second one offered.
    EXPECT_EQ(sheet->buttonTitle(1), "Track 3");
    EXPECT_EQ(sheet->buttonTitle(2), "Bad\xEF\xBF\xBD");
    // play() has so far only asked. The preview's sequencer, slot 3, starts once a button of the
    // sheet is chosen.
    EXPECT_FALSE(r.seq(3).seqInPlay());
    sheet->dismissWithClickedButtonIndex(1);
    EXPECT_TRUE(r.seq(3).seqInPlay());
    EXPECT_EQ(media.playButton()->title(), "Stop");
    EXPECT_TRUE(media.hasPlaybackTimer());
    // The same call serves as Play and Stop: while a preview runs, it ends it and the button's
    // title changes back.
    media.play();
    EXPECT_FALSE(r.seq(3).seqInPlay());
    EXPECT_EQ(media.playButton()->title(), "Play");
}

TEST(MediaTrackSheet, AFileWithoutEventsShowsNoSheetAndPlaysNothing) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    // The file carries a program although it has no notes. Without one, the check that the
    // instrument keeps its own coding would pass whatever play() did with the file's program.
    r.write("silent.mid", midiFile({midiTrack("A", "", {}), midiTrack("B", "", {})}, r.otherProgram()));
    const std::string before = r.coding();
    MediaViewController& media = r.select("silent.mid");
    media.play();
    EXPECT_EQ(media.trackActionSheet(), nullptr);
    EXPECT_FALSE(r.seq(3).seqInPlay());
    EXPECT_EQ(media.playButton()->title(), "Play");
    EXPECT_EQ(r.coding(), before) << "the file's program is not kept when nothing plays";
    // No coding is held for a later give-back. If one were left, a later preview's end could put
    // it over edits made in between.
    EXPECT_FALSE(media.currentCoding().has_value());
}

// ---- a preview's program

class MediaPreviewProgram : public ::testing::Test {
protected:
    // One track with notes plays at once, two tracks stop at the sheet first, and plain.mid brings
    // no program. The files and the own coding are prepared before a test body runs, and a failed
    // ASSERT here keeps that body from running.
    void SetUp() override {
        ASSERT_TRUE(r.ready());
        lent = r.otherProgram(5);
        r.write("lent.mid", midiFile({midiTrack("A", "", {60})}, lent));
        r.write("two.mid", midiFile({midiTrack("A", "", {60}), midiTrack("B", "", {62})}, lent));
        r.write("plain.mid", midiFile({midiTrack("A", "", {60})}));
        own = r.coding();
        // The tests tell lent from own by comparing codings. If the instrument already had program
        // 5, the checks for a return to the own program would pass without anything having been
        // given back.
        ASSERT_NE(own, r.rack().getProgramCoding(5, r.main().currentInstrument()));
    }
    MediaRig r;
    // The coding of bank program 5, embedded in lent.mid and two.mid.
    std::string lent;
    // The instrument's coding before a preview has touched it, and so what must be back after each
    // preview that is not loaded.
    std::string own;
};

TEST_F(MediaPreviewProgram, PlayLendsTheProgramAndStopGivesItBackAfterTheFade) {
    MediaViewController& media = r.select("lent.mid");
    media.play();
    ASSERT_TRUE(r.seq(3).seqInPlay());
    EXPECT_NE(r.coding(), own);
    media.play();  // stop: the notes fade with the file's program
    EXPECT_NE(r.coding(), own);
    // The give-back after a stop is deferred, so the loop has to run before it can happen. The
    // wait ends as soon as the coding is back and gives up after 3 s.
    ASSERT_TRUE(r.runLoopUntil([&] { return r.coding() == own; }, 3.0));
    EXPECT_FALSE(media.currentCoding().has_value());
}

TEST_F(MediaPreviewProgram, TheTimerEndsThePreviewAndGivesTheProgramBack) {
    MediaViewController& media = r.select("lent.mid");
    media.play();
    ASSERT_TRUE(media.hasPlaybackTimer());
    // Nothing here calls play() a second time, so the end has to come from the playback timer. The
    // file's one note lasts about half a second, which leaves ample room within the 5 s.
    EXPECT_TRUE(r.runLoopUntil([&] { return !r.seq(3).seqInPlay(); }, 5.0));
    // This is read without running the loop any further: unlike after a press of Stop, the program
    // must already be back by the time the sequencer is seen stopped.
    EXPECT_EQ(r.coding(), own);
    EXPECT_EQ(media.playButton()->title(), "Play");
}

TEST_F(MediaPreviewProgram, APlayBeforeTheFadeEndsRestoresFirstAndTwoPlaysKeepTheOwnProgram) {
    MediaViewController& media = r.select("lent.mid");
    media.play();
    media.play();  // stopped; the give-back waits
    media.play();  // plays again at once: the own program is back before it is lent again
    ASSERT_TRUE(r.seq(3).seqInPlay());
    // Calling the update by hand brings the program back at once, without waiting for the timer.
    // Had the third play() saved the coding still lent from the first, that one would be restored
    // here instead of the own program.
    media.updatePlayback();
    EXPECT_EQ(r.coding(), own) << "the file's program never becomes the instrument's own";
}

TEST_F(MediaPreviewProgram, ADismissedSheetGivesTheProgramBack) {
    MediaViewController& media = r.select("two.mid");
    media.play();
    ASSERT_NE(media.trackActionSheet(), nullptr);
    media.trackActionSheet()->dismissWithClickedButtonIndex(ui::ChoicePanel::kNoButton);
    EXPECT_FALSE(r.seq(3).seqInPlay());
    EXPECT_EQ(r.coding(), own);
    // A second preview follows with a file that has no program of its own. A coding left over from
    // the dismissed sheet would come to light when this one ends.
    media.selectName("plain.mid");
    media.play();
    media.updatePlayback();
    EXPECT_EQ(r.coding(), own);
}

TEST_F(MediaPreviewProgram, TheCompareCopyComesBackToo) {
    // Edits kept by compare: the edit program is the bank's, the kept edits are the user's.
    const int32_t inst = r.main().currentInstrument();
    // Compare needs an edit to set aside. Giving the instrument program 2's coding makes its edit
    // differ from the bank program that compare then brings in.
    ASSERT_TRUE(r.rack().setProgramCoding(r.otherProgram(2), inst));
    r.main().compare(nullptr);
    ASSERT_TRUE(r.main().inCompare());
    const std::string edit = r.coding();
    const std::string kept = r.keptCoding();
    // With equal codings, a give-back that swapped the two or wrote one over both would go
    // unnoticed.
    ASSERT_NE(edit, kept);
    MediaViewController& media = r.select("lent.mid");
    media.play();
    media.updatePlayback();
    // The lent program takes the place of the edit program while it plays, so both the edit and
    // the kept copy must come back, or leaving compare afterwards would lose the user's edits.
    EXPECT_EQ(r.coding(), edit);
    EXPECT_EQ(r.keptCoding(), kept);
}

TEST_F(MediaPreviewProgram, LoadEndsThePreviewAndKeepsTheFilesProgramForGood) {
    MediaViewController& media = r.select("lent.mid");
    media.play();
    // Loading ends the preview too, but unlike a stop it must not give the own program back. The
    // saved coding has to be dropped as well, since a later give-back would undo the load.
    media.load();
    EXPECT_FALSE(r.seq(3).seqInPlay());
    EXPECT_FALSE(media.currentCoding().has_value());
    EXPECT_EQ(r.coding(), r.rack().getProgramCoding(5, r.main().currentInstrument()));
}

// ---- loading into the recorder

TEST(MediaLoad, AMidiFileBecomesTheRecordersSequencerWithItsLoop) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    r.write("song.mid", midiFile({midiTrack("A", "", {60, 62})}));
    // The two pointers are taken before the load because the load exchanges the slots: the file
    // ends up in the sequencer that was in slot 1, which is then slot 0, and the former slot 0
    // moves to slot 1 with its content.
    AudioSequencer* zero = r.rack().getSequencer(0);
    AudioSequencer* one = r.rack().getSequencer(1);
    MediaViewController& media = r.select("song.mid");
    media.load();
    EXPECT_EQ(r.rack().getSequencer(0), one);
    EXPECT_EQ(r.rack().getSequencer(1), zero);
    EXPECT_EQ(r.main().lastViewController(), r.main().screen(app::Screen::Tape));
    EXPECT_TRUE(r.panel->inMidiMode());
    // The panel's loop is compared with the sequencer that received the file. Values left from the
    // one moved to slot 1 would show as a mismatch if the two loops differ.
    EXPECT_EQ(r.panel->leftMidiLoopFrame(), one->getCycleLeft());
    EXPECT_EQ(r.panel->rightMidiLoopFrame(), one->getCycleRight());
    EXPECT_EQ(one->getCountTracks(), 1);
}

TEST(MediaLoad, AMidiLoadDuringAMidiTakeEndsTheTakeFirst) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    r.write("song.mid", midiFile({midiTrack("A", "", {60})}));
    if (!r.panel->inMidiMode()) r.panel->midi();
    r.panel->record();
    r.pump(0.1);
    r.note(60, 0.2);
    ASSERT_TRUE(r.panel->isRecording());
    // The pointer is kept while the take still sits in slot 0, since after the load that slot
    // holds the file's sequencer.
    AudioSequencer* taken = r.rack().getSequencer(0);
    r.select("song.mid").load();
    EXPECT_FALSE(r.panel->isRecording());
    EXPECT_FALSE(r.rack().seqInRecord());
    EXPECT_EQ(r.rack().getSequencer(1), taken) << "the take stays as at stop, in slot 1";
}

TEST(MediaLoad, AnAudioLoadDuringARecordingEndsItAndLeavesTheWaveIntact) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    test::writeSineWave(r.path("take.wav"), 44100, 22050, 440.0);
    // The whole file is kept to compare later, as the recording that the load ends must not be
    // saved over the wave being loaded.
    const std::string before = test::TapeRig::readFile(r.path("take.wav"));
    r.panel->wave();
    r.panel->record();
    r.pump(0.05);
    r.note(60, 0.2);
    ASSERT_TRUE(r.audio().isRecording());
    r.select("take.wav").load();
    EXPECT_FALSE(r.audio().isRecording());
    // Saving can still be going on when load() returns. Without this wait, the path, the length
    // and the bytes below could be read before a late write has shown its effect.
    r.audio().waitForFinishingSave();
    EXPECT_EQ(r.audio().loadedPath(), r.path("take.wav"));
    EXPECT_EQ(r.audio().getSampleLength(), 22050);
    EXPECT_EQ(test::TapeRig::readFile(r.path("take.wav")), before);
    EXPECT_EQ(r.alert(), nullptr);
    EXPECT_FALSE(r.panel->inMidiMode());
}

TEST(MediaLoad, AnImportTheHostRefusesShowsAnAlert) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    test::writeSineWave(r.path("take.wav"), 44100, 4410, 440.0);
    MediaViewController& media = r.select("take.wav");
    ASSERT_EQ(::unlink(r.path("take.wav").c_str()), 0);  // gone after it was listed
    // The name is still selected from the earlier listing, so the failure comes from the import
    // itself. The screen then stays where it is and does not switch to the recorder.
    media.load();
    ASSERT_NE(r.alert(), nullptr);
    EXPECT_NE(r.main().lastViewController(), r.main().screen(app::Screen::Tape));
}

// ---- audio previews

TEST(MediaAudioPreview, PlaysThroughTheHostsOutputOnlyAndEndsOnItsOwn) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    // 4800 frames at 48 kHz are a tenth of a second, short enough to be played to its end by the
    // render calls below.
    test::writeSineWave(r.path("beep.wav"), 48000, 4800, 1000.0);
    MediaViewController& media = r.select("beep.wav");
    // A copy of the start of the recording buffer, compared after playing to show that the preview
    // did not write into it.
    std::vector<float> recordBefore(r.audio().getSampleBuffer(), r.audio().getSampleBuffer() + 4096);
    media.play();
    ASSERT_NE(media.player(), nullptr);
    EXPECT_EQ(media.playButton()->title(), "Stop");
    std::vector<int16_t> out(512 * 2);
    r.audio().render(out.data(), 512);
    // A 1 kHz tone goes through about ten periods in 512 frames at 44.1 or 48 kHz, so its peaks
    // already fall into this block. A preview that began a block late would leave only silence
    // here.
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 8000) << "heard in the first render call";
    // Forty more blocks are 20480 frames, far beyond the tenth of a second the file lasts, so the
    // player reaches its end before the loop is run.
    for (int i = 0; i < 40; ++i) r.audio().render(out.data(), 512);
    EXPECT_TRUE(std::equal(recordBefore.begin(), recordBefore.end(), r.audio().getSampleBuffer()));
    ASSERT_TRUE(r.runLoopUntil([&] { return media.player() == nullptr; }, 3.0));
    EXPECT_EQ(media.playButton()->title(), "Play");
    EXPECT_EQ(r.audio().previewPlayer(), nullptr);
}

TEST(MediaAudioPreview, AFileThatCannotBePlayedAlertsAndKeepsPlay) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    test::writeSineWave(r.path("gone.wav"), 44100, 4410, 440.0);
    MediaViewController& media = r.select("gone.wav");
    // Ten bytes do not even hold a complete RIFF/WAVE header of twelve. The file can still be
    // opened but not decoded, which is a different failure from a missing one.
    ASSERT_EQ(::truncate(r.path("gone.wav").c_str(), 10), 0);
    media.play();
    EXPECT_NE(r.alert(), nullptr);
    EXPECT_EQ(media.player(), nullptr);
    EXPECT_EQ(media.playButton()->title(), "Play");
    // A FIFO put in the file's place after the listing is refused, not waited on.
    r.closeAlert();
    // The first alert was dismissed above, so the one found below belongs to the second attempt.
    // The list is not reloaded in between, and the selected name now leads to the FIFO.
    ASSERT_EQ(::unlink(r.path("gone.wav").c_str()), 0);
    ASSERT_EQ(::mkfifo(r.path("gone.wav").c_str(), 0600), 0);
    media.play();
    EXPECT_NE(r.alert(), nullptr);
    EXPECT_EQ(media.playButton()->title(), "Play");
}

// ---- renames

TEST(MediaRename, TypedNamesAreCheckedAndNeverReplaceAFile) {
    struct Case {
        std::string typed;
        std::string result;  // the name take.wav has afterwards
        bool alert;
    };
    // A name typed without an extension keeps the old one, and a typed .flac is taken as it
    // stands. The file's own name is no collision with itself and raises no alert. A slash, a
    // control character, an empty name and a bare extension are refused.
    const std::vector<Case> cases{
        {"take 2", "take 2.wav", false},
        {"take 2.flac", "take 2.flac", false},
        {"take.wav", "take.wav", false},
        {"other", "take.wav", true},  // other.wav exists
        {"a/b", "take.wav", true},
        {"", "take.wav", true},
        {".wav", "take.wav", true},
        {"bad\x01", "take.wav", true},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh rig and folder, as a renamed file or an open alert from one case
        // would change the outcome of the next.
        MediaRig r;
        ASSERT_TRUE(r.ready());
        test::writeSineWave(r.path("take.wav"), 44100, 441, 440.0);
        // At 882 frames this wave is twice as long as take.wav, so a rename that replaced it would
        // show in the byte comparison at the end.
        test::writeSineWave(r.path("other.wav"), 44100, 882, 440.0);
        const std::string other = test::TapeRig::readFile(r.path("other.wav"));
        MediaViewController& media = r.select("take.wav");
        media.rename();
        EXPECT_FALSE(media.loadButton()->isEnabled());
        ui::TextField field;
        field.setText(c.typed);
        // The test's own field stands in for the on-screen one, and the two delegate calls come in
        // the order of a finished edit: return first, then the end of editing. Loading stays
        // disabled until both are through.
        EXPECT_FALSE(media.textFieldShouldReturn(field));
        media.textFieldDidEndEditing(field);
        EXPECT_TRUE(media.loadButton()->isEnabled());
        EXPECT_TRUE(fs::exists(r.path(c.result))) << c.typed;
        EXPECT_EQ(media.getSelectedName(), c.result) << c.typed;
        EXPECT_EQ(r.alert() != nullptr, c.alert) << c.typed;
        EXPECT_EQ(test::TapeRig::readFile(r.path("other.wav")), other) << c.typed;
    }
}

TEST(MediaDelete, DeleteRemovesTheFileAfterAskingAndAFailureAlerts) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    test::writeSineWave(r.path("a.wav"), 44100, 441, 440.0);
    test::writeSineWave(r.path("b.wav"), 44100, 441, 440.0);
    MediaViewController& media = r.select("a.wav");
    media.deleteFile();
    ASSERT_NE(media.deleteActionSheet(), nullptr);
    EXPECT_EQ(media.deleteActionSheet()->title(), "Do you really want to delete a.wav ?");
    // Cancelling comes first and must leave the file alone, so the removal further down can be put
    // down to the delete button.
    media.deleteActionSheet()->dismissWithClickedButtonIndex(media.deleteActionSheet()->cancelButtonIndex());
    EXPECT_TRUE(fs::exists(r.path("a.wav")));
    media.deleteFile();
    media.deleteActionSheet()->dismissWithClickedButtonIndex(MediaViewController::kDeleteButton);
    EXPECT_FALSE(fs::exists(r.path("a.wav")));
    EXPECT_EQ(MediaRig::shown(media), std::vector<std::string>{"b.wav"});
    media.selectName("b.wav");
    media.deleteFile();
    ASSERT_EQ(::unlink(r.path("b.wav").c_str()), 0);  // gone meanwhile
    // The file vanished while the question was open. The removal itself therefore fails, and this
    // has to be reported rather than passed over.
    media.deleteActionSheet()->dismissWithClickedButtonIndex(MediaViewController::kDeleteButton);
    EXPECT_NE(r.alert(), nullptr);
}

// ---- sign-in

class FakeSharingClient : public app::SharingClient {
public:
    bool isSignedIn() const override { return signedIn; }
    // This merely counts and never reports a result. The test plays the sign-in's end itself by
    // setting signedIn and calling continueAfterSoundCloudLogin().
    void checkSignIn() override { ++checks; }
    bool signedIn = false;
    int checks = 0;
};

TEST(MediaSignIn, TheWaitingActionIsKeptRunOnceOrDropped) {
    MediaRig r;
    ASSERT_TRUE(r.ready());
    MediaViewController& media = r.show();
    FakeSharingClient client;
    int made = 0;
    auto sharing = std::make_shared<app::BaseViewController>();
    sharing->setView(std::make_shared<ui::View>());
    media.setSharingClient(&client);
    media.setSharingScreenMaker([&](MediaViewController::SharingAction) {
        ++made;
        return sharing;
    });
    // Not signed in: the action waits and the sign-in starts.
    media.importSoundCloud();
    EXPECT_EQ(media.soundCloudSelector(), MediaViewController::SharingAction::kImport);
    EXPECT_EQ(client.checks, 1);
    // A failed sign-in drops it.
    media.continueAfterSoundCloudLogin();
    // signedIn is still false, so the call counts as a failure. If the action stayed, a later
    // sign-in for another purpose would run it unasked.
    EXPECT_FALSE(media.soundCloudSelector().has_value());
    EXPECT_EQ(media.innerView(), media.scrollView());
    // A sign-in that succeeds runs it once.
    media.importSoundCloud();
    client.signedIn = true;
    media.continueAfterSoundCloudLogin();
    EXPECT_EQ(media.innerView(), sharing->view().get());
    EXPECT_FALSE(media.loadButton()->isEnabled());
    // The first call took the waiting action out before or while running it, so this second one
    // finds nothing and the maker's count stays at 1.
    media.continueAfterSoundCloudLogin();
    EXPECT_EQ(made, 1);
    // The sharing screen closes: the list reload puts the scroll view back.
    media.updateController();
    EXPECT_EQ(media.innerView(), media.scrollView());
    EXPECT_TRUE(media.loadButton()->isEnabled());
}

// ---- pictures

TEST(MediaPicture, BothIdiomsWithAudioAndMidiFiles) {
    for (ui::Idiom idiom : {ui::Idiom::Phone, ui::Idiom::Tablet}) {
        // The scale of 2 matches the "@2x" in the picture's name. A rig per idiom keeps the
        // layouts and the files apart.
        MediaRig r(idiom, 2.0f);
        ASSERT_TRUE(r.ready());
        test::writeSineWave(r.path("Morning Take.wav"), 44100, 44100 * 3, 440.0);
        test::writeSineWave(r.path("Bass Line 48k.wav"), 48000, 48000 * 2, 110.0);
        r.write("Chorus Sketch.mid", midiFile({midiTrack("Chords", "Piano", {60, 64, 67, 72})}));
        r.write("Arp Idea.mid", midiFile({midiTrack("", "", {60, 62})}));
        MediaViewController& media = r.select("Morning Take.wav");
        media.play();  // the button shows Stop
        fs::create_directories(ORVO_SCREENS_DIR);
        r.screen.ui.backend.render(true);
        const std::string path = std::string(ORVO_SCREENS_DIR) + "/MediaView-" + ui::idiomName(idiom) + "@2x.png";
        EXPECT_TRUE(r.screen.ui.backend.writeSnapshot(path)) << path;
        // The second call stops the preview, so it is not still playing when the rig goes at the
        // end of the round.
        media.play();
    }
}

}  // namespace
}  // namespace orvo::library
