// The media screen's import and export sheets, the e-mail export and the panel layer.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>
#include <vector>

#include "library/MediaRig.h"
#include "library/SoundPagesRig.h"
#include "support/SoundFileTestSupport.h"

namespace orvo::library {
namespace {

using test::MediaRig;

std::vector<std::string> titles(const ui::ActionSheet& sheet) {
    std::vector<std::string> out;
    for (int i = 0; i < sheet.numberOfButtons(); ++i) out.push_back(sheet.buttonTitle(i));
    return out;
}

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
        test::writeSound(rig.path(c.name), c.format, c.rate, 2, 4410, test::sines({440, 660}, c.rate, 0.3f));
        MediaViewController& media = rig.select(c.name);
        media.exportMedia();
        ASSERT_NE(media.exportActionSheet(), nullptr);
        EXPECT_EQ(media.exportActionSheet()->title(), std::string("Select export target for ") + c.name);
        std::vector<std::string> expected = c.entries;
        expected.push_back("Cancel");
        EXPECT_EQ(titles(*media.exportActionSheet()), expected);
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
    media.exportActionSheet()->dismissWithClickedButtonIndex(ui::ChoicePanel::kNoButton);

    // A file that was listed and then damaged: no sheet, only the log.
    test::writeSound(rig.path("gone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 100, test::sines({440}, 44100, 0.3f));
    rig.select("gone.wav");
    rig.write("gone.wav", "RIFF....WAVEjunk");
    media.exportMedia();
    EXPECT_EQ(media.exportActionSheet(), nullptr);
    EXPECT_FALSE(MediaViewController::exportEntries(rig.path("gone.wav"), MediaViewController::kAudioType));
}

TEST(MediaImportSheet, OffersItsEntriesInOrderAndWiFiOpensTheDialog) {
    MediaRig rig;
    MediaViewController& media = rig.show();
    media.setInterfaceLister([] { return std::vector<InterfaceRecord>{}; });
    media.importMedia();
    ui::ActionSheet* sheet = media.importActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Import Media");
    EXPECT_EQ(titles(*sheet),
              (std::vector<std::string>{"SoundCloud", "Sonoma Pasteboard", "BeatMaker Pasteboard", "WiFi", "Cancel"}));
    sheet->dismissWithClickedButtonIndex(3);  // "WiFi"
    EXPECT_EQ(media.importActionSheet(), nullptr);
    // Without a local network the Wi-Fi dialog answers with its own alert.
    ASSERT_NE(media.alert(), nullptr);
    EXPECT_EQ(media.alert()->title(), MediaViewController::kWifiAlertTitle);
}

TEST(MediaExportMail, OneAttachmentTypedByTheFileAndAPlainBody) {
    MediaRig rig;
    CapturingComposer composer;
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
        EXPECT_EQ(a.data, *fileText(rig.path(c.name)));
        EXPECT_FALSE(composer.message.isHTML);
        EXPECT_EQ(composer.message.subject, "OrvoSynth Recording");
        EXPECT_EQ(composer.message.body.find('\n'), std::string::npos);
        EXPECT_EQ(composer.delegate, &media);
        composer.delegate->mailComposeControllerDidFinish(*composer.composer, MailComposeResult::Cancelled);
    }
    setMailComposerBackend(nullptr);
}

TEST(MediaExportMail, NothingWithoutAMailAccount) {
    MediaRig rig;
    test::writeSound(rig.path("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441, test::sines({440, 660}, 44100, 0.3f));
    MediaViewController& media = rig.select("a.wav");
    media.exportEmail();  // the default backend cannot send
    EXPECT_EQ(rig.alert(), nullptr);
}

}  // namespace
}  // namespace orvo::library
