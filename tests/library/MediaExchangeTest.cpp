// The media screen's import and export sheets, the e-mail export and the panel layer.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/AudioCopyNames.h"
#include "library/HideView.h"
#include "library/MediaRig.h"
#include "platform/audio/Pcm16WaveFile.h"
#include "platform/mail/MimeMessage.h"
#include "library/SoundPagesRig.h"
#include "support/SoundFileTestSupport.h"

namespace orvo::library {
namespace {

using test::MediaRig;

// Collects the titles in index order, the cancel button included, so a comparison checks the order
// and the count as well as the words.
std::vector<std::string> titles(const ui::ActionSheet& sheet) {
    std::vector<std::string> out;
    for (int i = 0; i < sheet.numberOfButtons(); ++i) out.push_back(sheet.buttonTitle(i));
    return out;
}

// The two pasteboard entries appear only for 16-bit WAV or AIFF at 44100 Hz. Missing any one of
// these, as with 22050 Hz, 8-bit, float or FLAC, leaves the shorter list.
const std::vector<std::string> kAllFive{"Email", "SoundCloud", "Sonoma Pasteboard", "BeatMaker Pasteboard", "WiFi"};
const std::vector<std::string> kThree{"Email", "SoundCloud", "WiFi"};

TEST(MediaExportSheet, EntriesFollowTheFilesFormat) {
    MediaRig rig;
    struct Case {
        const char* name;
        int format;
        int rate;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases{
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, kAllFive},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, kAllFive},
        {"slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, kThree},
        {"eight.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, kThree},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, kThree},
        {"packed.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, kThree},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, kThree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes 4410 stereo frames, a tenth of a second at 44100 Hz. The file must exist before
        // it is selected, and its real header, not its extension, is what varies between the two
        // 44100 Hz lists.
        test::writeSound(rig.path(c.name), c.format, c.rate, 2, 4410, test::sines({440, 660}, c.rate, 0.3f));
        MediaViewController& media = rig.select(c.name);
        media.exportMedia();
        ASSERT_NE(media.exportActionSheet(), nullptr);
        EXPECT_EQ(media.exportActionSheet()->title(), std::string("Select export target for ") + c.name);
        std::vector<std::string> expected = c.entries;
        expected.push_back("Cancel");
        EXPECT_EQ(titles(*media.exportActionSheet()), expected);
        // Cancelling must make the screen let go of its sheet; the null check that follows also
        // makes sure the next case sees a sheet of its own.
        media.exportActionSheet()->dismissWithClickedButtonIndex(media.exportActionSheet()->cancelButtonIndex());
        EXPECT_EQ(media.exportActionSheet(), nullptr);
    }
}

TEST(MediaExportSheet, MidiOffersMailAndWiFiAndAnUnreadableFileNone) {
    MediaRig rig;
    rig.write("song.mid", test::midiFile({test::midiTrack("Lead", "", {60, 64})}));
    MediaViewController& media = rig.select("song.mid");
    media.exportMedia();
    ASSERT_NE(media.exportActionSheet(), nullptr);
    EXPECT_EQ(titles(*media.exportActionSheet()), (std::vector<std::string>{"Email", "WiFi", "Cancel"}));
    // Closes the sheet without any button, so no export starts before the second half of the test.
    media.exportActionSheet()->dismissWithClickedButtonIndex(ui::ChoicePanel::kNoButton);

    // A file that was listed and then damaged: no sheet, only the log.
    test::writeSound(rig.path("gone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100, test::sines({440}, 44100, 0.3f));
    // The order matters: the file is selected while it is still readable and overwritten
    // afterwards. The format therefore has to be examined at export time, not remembered from the
    // listing.
    rig.select("gone.wav");
    rig.write("gone.wav", "RIFF....WAVEjunk");
    media.exportMedia();
    EXPECT_EQ(media.exportActionSheet(), nullptr);
    // The static function tells "unreadable" by an empty optional, which is different from a
    // readable file with few entries.
    EXPECT_FALSE(MediaViewController::exportEntries(rig.path("gone.wav"), MediaViewController::kAudioType));
}

TEST(MediaImportSheet, OffersItsEntriesInOrderAndWiFiOpensTheDialog) {
    MediaRig rig;
    MediaViewController& media = rig.show();
    // An empty interface list stands for a machine without a network, so the result does not
    // depend on the computer that runs the test.
    media.setInterfaceLister([] { return std::vector<InterfaceRecord>{}; });
    media.importMedia();
    ui::ActionSheet* sheet = media.importActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Import Media");
    EXPECT_EQ(titles(*sheet),
              (std::vector<std::string>{"SoundCloud", "Sonoma Pasteboard", "BeatMaker Pasteboard", "WiFi", "Cancel"}));
    // Index 3 follows from the order checked above: SoundCloud 0, Sonoma 1, BeatMaker 2, WiFi 3. A
    // new entry before WiFi would shift it.
    sheet->dismissWithClickedButtonIndex(3);  // "WiFi"
    EXPECT_EQ(media.importActionSheet(), nullptr);
    // Without a local network the Wi-Fi dialog answers with its own alert.
    ASSERT_NE(media.alert(), nullptr);
    EXPECT_EQ(media.alert()->title(), MediaViewController::kWifiAlertTitle);
}

// The first name carries a line break followed by a header, plus a non-ASCII letter. The
// attachment must keep it unchanged, while the finished message must not let it begin a line of
// its own.
TEST(MediaExportMail, OneAttachmentTypedByTheFileAndAPlainBody) {
    MediaRig rig;
    CapturingComposer composer;
    // The backend is set by pointer to a local object, so it is set back to null at the end of the
    // test, before the composer goes out of scope.
    setMailComposerBackend(&composer);
    struct Case {
        std::string name;
        std::string data;
        std::string mime;
    };
    const std::vector<Case> cases{
        {"take\r\nBcc: x@example.org é.wav", "", "audio/wav"},
        {"song.mid", test::midiFile({test::midiTrack("Lead", "", {60})}), "audio/midi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty data marks the row whose file is generated as a WAV; the other row brings its own
        // bytes.
        if (c.data.empty())
            test::writeSound(rig.path(c.name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441, test::sines({440, 660}, 44100, 0.3f));
        else
            rig.write(c.name, c.data);
        MediaViewController& media = rig.select(c.name);
        media.exportMedia();
        ASSERT_NE(media.exportActionSheet(), nullptr);
        media.exportActionSheet()->dismissWithClickedButtonIndex(0);  // "Email"
        ASSERT_EQ(composer.message.attachments.size(), 1u);
        const MailAttachment& a = composer.message.attachments[0];
        EXPECT_EQ(a.fileName, c.name);  // the composer encodes it
        EXPECT_EQ(a.mimeType, c.mime);
        // The attachment must hold the file's bytes exactly, with no conversion on the way.
        EXPECT_EQ(a.data, *fileText(rig.path(c.name)));
        EXPECT_FALSE(composer.message.isHTML);
        EXPECT_EQ(composer.message.subject, "OrvoSynth Recording");
        EXPECT_EQ(composer.message.body.find('\n'), std::string::npos);
        EXPECT_EQ(composer.delegate, &media);
        // The message the mail program gets: the name never starts a header line of its own.
        const std::string mime = buildMimeMessage(composer.message, "me@example.org");
        // Searching for the bare line feed also catches a break written as a carriage return and
        // line feed, because both end in the same character before "Bcc:".
        EXPECT_EQ(mime.find("\nBcc:"), std::string::npos);
        EXPECT_EQ(mime.find("\r\nBcc: x@example.org"), std::string::npos);
        // Plays the composer's part and reports the end to the media screen, so this composition
        // is finished before the next file is selected.
        composer.delegate->mailComposeControllerDidFinish(*composer.composer, MailComposeResult::Cancelled);
    }
    setMailComposerBackend(nullptr);
}

TEST(MediaExportMail, NothingWithoutAMailAccount) {
    MediaRig rig;
    test::writeSound(rig.path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441, test::sines({440, 660}, 44100, 0.3f));
    MediaViewController& media = rig.select("a.wav");
    // Calls the export directly instead of through the sheet. Without an account it must return
    // quietly: no alert is raised.
    media.exportEmail();  // the default backend cannot send
    EXPECT_EQ(rig.alert(), nullptr);
}

// Runs the main loop until done() holds; false after the deadline.
bool pumpUntil(MediaRig& rig, const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the loop runs, so one that already holds returns true at
    // once, and a late success is still seen before the deadline is checked.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        rig.screen.loop.runOnce(false);
        // The pause keeps the wait from spinning and gives work on other threads time to finish.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The media screen with a pasteboard store and a general pasteboard of the test's own.
class MediaAudioCopy : public ::testing::Test {
protected:
    MediaAudioCopy() : general(rig.screen.loop) {
        media = &rig.show();
        auto layer = std::make_unique<AudioCopyPaste>(PasteboardStore(boards.path()), [](const std::string&) {});
        // The raw pointer is taken before the move hands the layer to the media screen. The screen
        // owns it from then on, and the tests use source only while the screen lives.
        source = layer.get();
        media->setPasteboards(std::move(layer), &general);
    }
    // A stereo history board named copyName, as another application copies.
    void copyOnBoard(const std::string& copyName) {
        test::writePcm16Wave(boards / "src.wav", 44100, 2, {100, 200, 300, 400});
        // A failed assertion here returns from this helper only, not from the test that called it.
        ASSERT_TRUE(source->basicCopyMappedAudioFileAtPath(
            boards / "src.wav", PlistValue::Dictionary{{audiocopy::kCopyNameKey, PlistValue(copyName)}}));
    }
    AudioPastePanel& openPastePanel() {
        // Opens the panel and waits for its status text, which arrives through the main loop;
        // before that the entries may not be there. The checks are EXPECTs because gtest's ASSERT
        // macros work only in functions that return void.
        media->importSonomaPasteboard();
        EXPECT_NE(media->pastePanel(), nullptr);
        EXPECT_TRUE(pumpUntil(rig, [&] { return !media->pastePanel()->status().empty(); }));
        return *media->pastePanel();
    }

    // The order of these members matters: they are constructed from top to bottom, and the general
    // pasteboard takes its loop from the rig.
    MediaRig rig;
    test::TempDir boards;
    MemoryGeneralPasteboard general;
    MediaViewController* media = nullptr;
    AudioCopyPaste* source = nullptr;
};

TEST_F(MediaAudioCopy, APasteLandsInTheMediaFolderUnderTheCopysName) {
    struct Case {
        std::string copyName;
        std::string file;
    };
    // The file name is the copy name's last path part, with ".wav" added unless it is there
    // already: "a/b" gives "b.wav" and "x.wav" stays. An empty name falls back to "AudioCopy.wav".
    const std::vector<Case> cases{{"a/b", "b.wav"}, {"", "AudioCopy.wav"}, {"x.wav", "x.wav"}, {"take 2", "take 2.wav"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copyName);
        copyOnBoard(c.copyName);
        AudioPastePanel& panel = openPastePanel();
        // The panel sits centred on the layer that covers the main screen.
        ASSERT_NE(media->hideView(), nullptr);
        const ui::Rect layer = media->hideView()->bounds();
        EXPECT_EQ(panel.frame().size, (ui::Size{480.0f, 320.0f}));
        // Half of the space left over on each axis goes before the panel. A layer of 1024 by 768
        // would put it at 272, 224.
        EXPECT_EQ(panel.frame().origin, (ui::Point{(layer.size.width - 480.0f) * 0.5f, (layer.size.height - 320.0f) * 0.5f}));
        ASSERT_FALSE(panel.entries().empty());
        // The newest copy comes first, so entry 0 is the board just written, also in later rounds
        // when older boards are still listed.
        EXPECT_EQ(panel.entries()[0].board, AudioCopyPaste::historyBoardName(source->getPasteIndex()));
        panel.choose(0);
        ASSERT_TRUE(panel.paste());
        // paste() only starts the work; the outcome is known once the loop has run and isPasting()
        // is false.
        ASSERT_TRUE(pumpUntil(rig, [&] { return !panel.isPasting(); }));
        EXPECT_TRUE(media->didAudioPaste());
        EXPECT_EQ(media->audioPastePath(), rig.path(c.file));
        // Closing the panel after a successful paste is what selects the new file and begins its
        // renaming. The panel reference is not used after this.
        panel.done();
        EXPECT_EQ(media->hideView(), nullptr);
        EXPECT_EQ(media->getSelectedName(), c.file);
        EXPECT_EQ(media->oldName(), c.file);  // renaming has begun
        // Ends the renaming that done() began, so the next round starts from an idle screen.
        media->textFieldDidEndEditing(*std::make_shared<ui::TextField>());
        Pcm16WaveFile pasted;
        ASSERT_TRUE(pasted.open(rig.path(c.file), Pcm16WaveFile::Mode::kRead));
        std::vector<int16_t> samples(4);
        // The count is in bytes: four 16-bit samples are 8.
        EXPECT_EQ(pasted.readAt(0, samples.data(), 8), 8);
        EXPECT_EQ(samples, (std::vector<int16_t>{100, 200, 300, 400}));
    }
}

TEST_F(MediaAudioCopy, ADismissalWithoutPasteDeletesTheFile) {
    copyOnBoard("take");
    openPastePanel();
    // The paths are copied before the dismissal, because the screen forgets them with the panel.
    // One target file exists as soon as the panel is open, before anything is pasted.
    const std::vector<std::string> targets = media->audioPasteTargets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(targets[0]));
    rig.screen.ui.tap(ui::Point{3.0f, 3.0f});  // beside the panel, on the layer under it
    EXPECT_EQ(media->hideView(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(targets[0]));
    EXPECT_FALSE(media->audioPastePath());
}

TEST_F(MediaAudioCopy, ADismissalDuringAPasteLeavesNothingBehind) {
    // Enough audio that the paste is likely still running when the panel goes.
    test::writePcm16Wave(boards / "long.wav", 44100, 2, std::vector<int16_t>(44100 * 2 * 30, 1234));
    // No copy information is given here, so the board has no name from the test. The audio is 30
    // seconds of stereo: 2,646,000 samples, or 5,292,000 bytes.
    ASSERT_TRUE(source->basicCopyMappedAudioFileAtPath(boards / "long.wav", std::nullopt));
    AudioPastePanel& panel = openPastePanel();
    panel.choose(0);
    ASSERT_TRUE(panel.paste());
    // Copied out while the paste runs, since the tap below ends the panel and the path is needed
    // for the checks after it.
    const std::string target = *media->audioPastePath();
    rig.screen.ui.tap(ui::Point{3.0f, 3.0f});
    EXPECT_EQ(media->hideView(), nullptr);
    // These turns let a completion that was already queued arrive after the panel is gone. It must
    // neither add a row nor begin a renaming.
    for (int i = 0; i < 20; ++i) rig.screen.loop.runOnce(false);
    EXPECT_FALSE(std::filesystem::exists(target));
    // A paste in progress also has a work file derived from the target's path, and both have to
    // go.
    EXPECT_FALSE(std::filesystem::exists(*AudioCopyPaste::workPath(target)));
    EXPECT_TRUE(MediaRig::shown(*media).empty());
    EXPECT_TRUE(media->oldName().empty());
}

TEST_F(MediaAudioCopy, AFailedMoveAlertsRemovesTheFileAndRenamesNothing) {
    copyOnBoard("take");
    openPastePanel();
    const std::vector<std::string> targets = media->audioPasteTargets();
    ASSERT_EQ(targets.size(), 1u);
    // The media folder replaced by a file: nothing can be moved into it.
    const std::string mediaDir = rig.mediaDir();
    // The folder is moved aside instead of deleted, so it can be put back after the failure.
    std::filesystem::rename(mediaDir, mediaDir + ".away");
    { std::ofstream(mediaDir) << "x"; }
    // Reports success directly, without a real paste, so the move into the media folder is the one
    // step that can fail.
    media->audioPasteSucceeded("take");
    std::filesystem::remove(mediaDir);
    std::filesystem::rename(mediaDir + ".away", mediaDir);
    ASSERT_NE(rig.alert(), nullptr);
    EXPECT_EQ(rig.alert()->title(), "MediaList");
    EXPECT_FALSE(std::filesystem::exists(targets[0]));
    EXPECT_FALSE(media->audioPastePath());
    rig.closeAlert();
    // Closing the panel begins a renaming after a good paste; after the failed move it must not.
    media->pastePanel()->done();
    EXPECT_TRUE(media->oldName().empty());
    EXPECT_TRUE(MediaRig::shown(*media).empty());
}

TEST_F(MediaAudioCopy, TheCopyPanelCopiesToTheNextBoardAndTheGeneralPasteboard) {
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c : {Case{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}, Case{"b.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}}) {
        SCOPED_TRACE(c.name);
        test::writeSound(rig.path(c.name), c.format, 44100, 2, 441, test::sines({440, 660}, 44100, 0.3f));
        rig.select(c.name);
        // The index is read before the copy, since the check below is relative to it.
        const int32_t before = source->getPasteIndex();
        media->exportSonomaPasteboard();
        AudioCopyPanel* panel = media->copyPanel();
        ASSERT_NE(panel, nullptr);
        panel->nameField().setText(std::string("copy of ") + c.name);
        ASSERT_TRUE(panel->copy());
        ASSERT_TRUE(pumpUntil(rig, [&] { return !panel->isCopying(); }));
        EXPECT_EQ(panel->status(), std::string("Copied \"copy of ") + c.name + "\".");
        // The boards form a ring of twelve: after index 11 the next copy goes to 0 and takes the
        // place of an old one.
        EXPECT_EQ(source->getPasteIndex(), (before + 1) % 12);
        const auto info = *source->getMostRecentPasteInfo();
        EXPECT_EQ(info.at(audiocopy::kCopyNameKey).string(), std::string("copy of ") + c.name);
        EXPECT_EQ(info.at(audiocopy::kSenderKey).string(), "OrvoSynth");
        EXPECT_EQ(info.at(audiocopy::kChannelsKey).toInt(), 2);
        EXPECT_EQ(info.at(audiocopy::kPastedCountKey).toInt(), 1);
        // An optional keeps "no answer yet" apart from "answered with an error", which is stored
        // as an empty string. The wait ends in both cases, and an error then fails the RIFF check.
        std::optional<std::string> offered;
        general.requestItems(std::string(kAudioWaveType), [&](PasteboardItemsReply reply) {
            offered = reply.status.ok() ? std::string(reply.items[0].bytes->view()) : std::string();
        });
        ASSERT_TRUE(pumpUntil(rig, [&] { return offered.has_value(); }));
        EXPECT_EQ(offered->substr(0, 4), "RIFF");
        // The WAV must be offered byte for byte. The AIFF has to be converted, so for it only the
        // RIFF start is checked.
        if (std::string(c.name) == "a.wav") {
            EXPECT_TRUE(*offered == *fileText(rig.path(c.name)));
        }
        panel->done();
        EXPECT_EQ(media->copyPanel(), nullptr);
        EXPECT_EQ(media->hideView(), nullptr);
    }
}

// Tests the naming rule without a screen. Names that cannot be used as a file name, such as "..",
// or one with a line break, get the same fallback as an empty one.
TEST(MediaPasteName, CopyNamesBecomeWaveFileNames) {
    EXPECT_EQ(MediaViewController::pasteFileName("a/b"), "b.wav");
    EXPECT_EQ(MediaViewController::pasteFileName("x.wav"), "x.wav");
    EXPECT_EQ(MediaViewController::pasteFileName(""), "AudioCopy.wav");
    EXPECT_EQ(MediaViewController::pasteFileName(".."), "AudioCopy.wav");
    EXPECT_EQ(MediaViewController::pasteFileName("a\nb"), "AudioCopy.wav");
}

}  // namespace
}  // namespace orvo::library

namespace orvo::library {
namespace {

// The media screen with a general pasteboard of the test's own.
class MediaBeatMaker : public ::testing::Test {
protected:
    MediaBeatMaker() : general(rig.screen.loop) {
        media = &rig.show();
        // The screen takes both pasteboards in one call, so a layer on an empty store is passed
        // along even though these tests use only the general one.
        media->setPasteboards(std::make_unique<AudioCopyPaste>(PasteboardStore(boards.path()), [](const std::string&) {}),
                              &general);
    }
    // What the general pasteboard offers as audio; none when it offers none.
    std::optional<std::vector<std::string>> offered() {
        // Stays empty when the request fails. The separate flag is needed for the wait, since an
        // empty result alone could also mean that no answer has come yet.
        std::optional<std::vector<std::string>> items;
        bool answered = false;
        general.requestItems(std::string(kAudioWaveType), [&](PasteboardItemsReply reply) {
            answered = true;
            if (!reply.status.ok()) return;
            items.emplace();
            // Each item is copied into a string of its own, so the result does not depend on the
            // reply after the callback returns.
            for (const auto& item : reply.items) items->push_back(std::string(item.data()));
        });
        EXPECT_TRUE(pumpUntil(rig, [&] { return answered; }));
        return items;
    }
    void importNow() {
        media->importBeatmakerPasteboard();
        // The pasteboard answers through the main loop, so the import is not finished when the
        // call returns. These turns carry the answer to the screen.
        for (int i = 0; i < 5; ++i) rig.screen.loop.runOnce(false);
    }

    MediaRig rig;
    test::TempDir boards;
    MemoryGeneralPasteboard general;
    MediaViewController* media = nullptr;
};

TEST_F(MediaBeatMaker, ExportPutsTheWaveFileInItemsOf5MiB) {
    // A file of exactly 10 MiB: two whole items and an empty one.
    const size_t frames = (10'485'760 - 44) / 4;
    // The 44 header bytes leave 10,485,716 bytes of audio; at 4 bytes a stereo frame that is
    // 2,621,429 frames, or 5,242,858 samples.
    std::vector<int16_t> samples(frames * 2);
    // The product wraps into 16 bits. As 13 is odd, the pattern passes through 65,536 different
    // values before it repeats, so dropped or shifted samples show in the comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 13);
    test::writePcm16Wave(rig.path("ten.wav"), 44100, 2, samples);
    ASSERT_EQ(std::filesystem::file_size(rig.path("ten.wav")), 10'485'760u);
    rig.select("ten.wav");
    media->exportBeatmakerPasteboard();
    const std::optional<std::vector<std::string>> items = offered();
    ASSERT_TRUE(items);
    // The file divides evenly, 10,485,760 / 5,242,880 = 2, and a third, empty item still follows.
    // The import below has to accept that empty item too.
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].size(), 5'242'880u);
    EXPECT_TRUE((*items)[2].empty());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE((*items)[0] + (*items)[1] == *fileText(rig.path("ten.wav")));

    // Imported again, the same samples come back under a new name, ready to be renamed.
    importNow();
    EXPECT_EQ(media->getSelectedName(), "BM_Paste.wav");
    EXPECT_EQ(media->oldName(), "BM_Paste.wav");
    media->textFieldDidEndEditing(*std::make_shared<ui::TextField>());
    Pcm16WaveFile back;
    ASSERT_TRUE(back.open(rig.path("BM_Paste.wav"), Pcm16WaveFile::Mode::kRead));
    std::vector<int16_t> got(samples.size());
    // readAt() counts in bytes, hence twice the number of samples; a short read would fail here
    // before the contents are compared.
    EXPECT_EQ(back.readAt(0, got.data(), got.size() * 2), static_cast<int64_t>(got.size() * 2));
    EXPECT_TRUE(got == samples);
}

TEST_F(MediaBeatMaker, AnAiffIsOfferedAsAWaveConversion) {
    test::writeSound(rig.path("a.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 441,
                     test::sines({440, 660}, 44100, 0.3f));
    rig.select("a.aiff");
    media->exportBeatmakerPasteboard();
    const std::optional<std::vector<std::string>> items = offered();
    ASSERT_TRUE(items);
    // The first item must start with a wave header, although the selected file is an AIFF: the
    // format offered is audio/wave whatever the source.
    EXPECT_EQ(items->front().substr(0, 4), "RIFF");
}

TEST_F(MediaBeatMaker, ImportDecodesWhatTheOtherApplicationPut) {
    struct Case {
        const char* what;
        int format;
        int rate;
        int channels;
    };
    const std::vector<Case> cases{
        {"24-bit at 48 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2},
        {"big-endian AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 2},
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = boards / "put";
        // A tenth of a second at the source's own rate: 4800 frames at 48000 Hz, 2205 at 22050 Hz.
        // After conversion to 44100 Hz each comes to about 4410.
        test::writeSound(source, c.format, c.rate, c.channels, c.rate / 10, test::sines({440, 660}, c.rate, 0.3f));
        general.putData(std::string(kAudioWaveType), PasteboardBytes::fromString(*fileText(source)));
        importNow();
        // The name is read back instead of assumed, because the files of earlier rounds are still
        // in the media folder.
        const std::optional<std::string> name = media->getSelectedName();
        ASSERT_TRUE(name);
        EXPECT_EQ(media->oldName(), *name);
        media->textFieldDidEndEditing(*std::make_shared<ui::TextField>());
        const std::optional<AudioFileInfo> info = probeAudioFile(rig.path(*name));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->sampleRate, 44100);
        EXPECT_EQ(info->channels, 2);
        EXPECT_EQ(info->bitsPerSample, 16);
        // Changing the sample rate may round the length, so two frames either way are accepted.
        EXPECT_NEAR(static_cast<double>(info->frames), 4410.0, 2.0);
    }
}

// The rows share one pasteboard and their order matters: the first needs it untouched, and the
// last makes requests fail. A timeout has its own message, while an empty, text-only or
// undecodable pasteboard counts as nothing to paste.
TEST_F(MediaBeatMaker, ImportRefusalsAlertAndLeaveNothing) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* message;
    };
    const std::vector<Case> cases{
        {"nothing offered", [] {}, "BeatMaker Pasteboard: Nothing to paste."},
        {"text only", [&] { general.putData("text/plain", PasteboardBytes::fromString("hello")); },
         "BeatMaker Pasteboard: Nothing to paste."},
        {"no audio in it", [&] { general.putData(std::string(kAudioWaveType), PasteboardBytes::fromString("RIFF junk")); },
         "BeatMaker Pasteboard: Nothing to paste."},
        {"a silent owner", [&] { general.failRequestsWith(PasteboardError::kTimeout); },
         "BeatMaker Pasteboard: Can't get item set."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        importNow();
        ASSERT_NE(rig.alert(), nullptr);
        EXPECT_EQ(rig.alert()->title(), "MediaList");
        EXPECT_EQ(rig.alert()->message(), c.message);
        // Closes this round's alert, so the next one cannot pass on an alert left open.
        rig.closeAlert();
        EXPECT_TRUE(MediaRig::shown(*media).empty());
        EXPECT_TRUE(media->oldName().empty());
    }
}

TEST_F(MediaBeatMaker, AFailedMoveAlertsAndRenamesNothing) {
    test::writePcm16Wave(boards / "put.wav", 44100, 2, {1, 2, 3, 4});
    // The data is valid and goes on the pasteboard before the folder is replaced, so the import
    // can fail only when it stores the file.
    general.putData(std::string(kAudioWaveType), PasteboardBytes::fromString(*fileText(boards / "put.wav")));
    const std::string mediaDir = rig.mediaDir();
    std::filesystem::rename(mediaDir, mediaDir + ".away");
    { std::ofstream(mediaDir) << "x"; }
    importNow();
    // Puts the real folder back before the checks, in the same order as in the AudioCopy test:
    // first the file away, then the rename.
    std::filesystem::remove(mediaDir);
    std::filesystem::rename(mediaDir + ".away", mediaDir);
    ASSERT_NE(rig.alert(), nullptr);
    EXPECT_EQ(rig.alert()->title(), "MediaList");
    EXPECT_TRUE(media->oldName().empty());
}

}  // namespace
}  // namespace orvo::library

namespace orvo::library {
namespace {

// ---- pictures

TEST(MediaPanelPictures, BothPanelsAtBothIdioms) {
    for (ui::Idiom idiom : {ui::Idiom::Phone, ui::Idiom::Tablet}) {
        // Each idiom gets a rig, a store and a pasteboard of its own, so nothing carries over from
        // the phone to the tablet. The scale of 2 matches the "@2x" in the picture names.
        MediaRig rig(idiom, 2.0f);
        test::TempDir boards;
        MemoryGeneralPasteboard general(rig.screen.loop);
        MediaViewController& media = rig.show();
        auto layer = std::make_unique<AudioCopyPaste>(PasteboardStore(boards.path()), [](const std::string&) {});
        // The reference is taken while the layer is still held here; after the move below, the
        // screen owns the object it refers to.
        AudioCopyPaste& source = *layer;
        media.setPasteboards(std::move(layer), &general);
        test::writePcm16Wave(rig.path("Morning Take.wav"), 44100, 2, std::vector<int16_t>(4410 * 2, 300));
        // Two copies of the same audio under different names give the paste panel two rows.
        // "Morning Take" is copied last, which makes it the newest.
        for (const char* name : {"Bass Line", "Morning Take"})
            ASSERT_TRUE(source.basicCopyMappedAudioFileAtPath(
                rig.path("Morning Take.wav"), PlistValue::Dictionary{{audiocopy::kCopyNameKey, PlistValue(name)}}));
        rig.select("Morning Take.wav");
        std::filesystem::create_directories(ORVO_SCREENS_DIR);
        const auto picture = [&](const char* name) {
            // Draws the current state first, since the snapshot is written from what the backend
            // has rendered. The pictures are only written, not compared with stored ones.
            rig.screen.ui.backend.render(true);
            const std::string path = std::string(ORVO_SCREENS_DIR) + "/" + name + "-" + ui::idiomName(idiom) + "@2x.png";
            EXPECT_TRUE(rig.screen.ui.backend.writeSnapshot(path)) << path;
        };
        media.exportSonomaPasteboard();
        ASSERT_NE(media.copyPanel(), nullptr);
        picture("AudioCopyPanel");
        // The copy panel is closed before the paste panel is opened, so each picture shows one
        // panel.
        media.copyPanel()->done();
        media.importSonomaPasteboard();
        // Without this wait the picture could show the paste panel before its entries have
        // arrived.
        ASSERT_TRUE(pumpUntil(rig, [&] { return !media.pastePanel()->status().empty(); }));
        media.pastePanel()->choose(0);
        picture("AudioPastePanel");
        media.pastePanel()->done();
    }
}

}  // namespace
}  // namespace orvo::library
