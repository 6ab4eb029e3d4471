// Links and opened files through the application delegate, on the headless backend with a real
// rack, the library's real media screen and save page: patch files and links, media files,
// the AudioCopy return, the sign-in return and the URLs nobody takes, at both idioms.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LaunchedApp.h"
#include "app/EditPages.h"
#include "app/EditViewController.h"
#include "app/KeyboardView.h"
#include "app/MainViewController.h"
#include "engine/core/Base64Coding.h"
#include "library/LibraryRegistration.h"
#include "library/MediaViewController.h"
#include "library/SaveViewController.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/PercentEscape.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/controls/AlertView.h"
#include "support/MediaTestFiles.h"

namespace orvo::app {
namespace {

namespace fs = std::filesystem;

// The media screen with the paste import counted (the paste panel is its own part's).
class CountingMediaScreen : public library::MediaViewController {
public:
    void importSonomaPasteboard() override { ++pastes; }
    int pastes = 0;
};

class RecordingClient : public SharingClient {
public:
    explicit RecordingClient(std::vector<std::string>& urls) : urls_(urls) {}
    bool handleRedirect(const std::string& url) override {
        urls_.push_back(url);
        return true;
    }

private:
    std::vector<std::string>& urls_;
};

void registerLinkClasses(ui::InterfaceRegistry& registry) {
    library::registerLibraryClasses(registry);
    registry.registerController<CountingMediaScreen>("MediaViewController");
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// An absolute path as a file URL's path: each component percent-escaped.
std::string escapedPath(const std::string& path) {
    std::string out;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        out += "/" + percentEscape(std::string_view(path).substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// A launched application on a real rack, with patch codings and files to open.
class LinkRig : public LaunchedApp {
public:
    explicit LinkRig(ui::Idiom idiom, std::vector<std::string> urls = {})
        : LaunchedApp(idiom, std::move(urls), {}, registerLinkClasses) {
        OrvoLogResetForTests();  // the log file of this rig's home
        delegate->setSharingFactory([this](const SharingConfig&, SharingAuthDelegate&) {
            return std::make_unique<RecordingClient>(redirects);
        });
        fs::create_directories(files);
    }
    bool start() { return app->launch(*delegate) && runUntilStarted(); }

    MainViewController& main() const { return *delegate->mainViewController(); }
    std::string mediaDir() const { return main().mediaDir(); }
    CountingMediaScreen* media() const { return dynamic_cast<CountingMediaScreen*>(main().screen(Screen::Media)); }
    std::optional<std::string> selectedMedia() const {
        return media() != nullptr ? media()->getSelectedName() : std::nullopt;
    }
    // The name the save page offers, from the editor that shows it at this idiom.
    std::optional<std::string> savePageName() const {
        auto* editor = dynamic_cast<EditViewController*>(ui::isTablet() ? main().editViewController2()
                                                                        : main().editViewController());
        auto* page = editor != nullptr ? dynamic_cast<library::SaveViewController*>(editor->page(kSavePageClass)) : nullptr;
        return page != nullptr ? page->defaultName() : std::nullopt;
    }
    // A bank program's compressed coding, as patch files and links carry it.
    std::string patch(int32_t program) const { return compressStrToBase64(rack.getProgramCoding(program, 0)).value(); }
    std::string sound() const { return rack.getCoding(0); }
    std::string programSound(int32_t program) const { return rack.getProgramCoding(program, 0); }
    size_t mediaCount() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(mediaDir())) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    // What this process logged to its log file.
    static std::string log() { return OrvoGetLogFromFile(1 << 20).value_or(""); }

    std::string files = home / "outside";
    std::vector<std::string> redirects;
};

constexpr int32_t kBaseProgram = 0;
constexpr int32_t kLinkedProgram = 7;

enum class Sound { Unchanged, Linked };

struct Case {
    const char* name;
    // The URL, made from the rig (files written as needed).
    std::function<std::string(LinkRig&)> url;
    bool answer;
    Sound sound;
    bool alert = false;                                // a new alert says what failed
    std::optional<std::string> selected = std::nullopt;  // the media screen selects this name
    int newMediaFiles = 0;                    // files the media folder gains
    std::optional<std::string> savePageName = std::nullopt;  // the name proposed on the save page
    bool paste = false;                       // the paste import is asked for
    size_t redirects = 0;                     // URLs handed to the sharing client
};

std::string patchFile(LinkRig& r, const std::string& name, const std::string& content) {
    const std::string path = r.files + "/" + name;
    writeText(path, content);
    return path;
}
std::string waveFile(LinkRig& r, const std::string& name) {
    const std::string path = r.files + "/" + name;
    test::writeSineWave(path, 44100, 441, 440.0);
    return path;
}
std::string link(LinkRig& r, const std::string& before, const std::string& after = "") {
    return before + percentEscape(r.patch(kLinkedProgram)) + after;
}

std::vector<Case> cases(ui::Idiom idiom) {
    const bool tablet = idiom == ui::Idiom::Tablet;
    std::vector<Case> c = {
        {"a patch file", [](LinkRig& r) { return patchFile(r, "Warm.orvopro", r.patch(kLinkedProgram)); }, true,
         Sound::Linked, false},
        {"a damaged patch file: answered, named in an alert", [](LinkRig& r) { return patchFile(r, "Bad.orvopro", "AAAA"); },
         true, Sound::Unchanged, true},
        {"an audio file whose name is taken: a free name, selected",
         [](LinkRig& r) {
             test::writeSineWave(r.mediaDir() + "/take.wav", 44100, 441, 220.0);
             return waveFile(r, "take.wav");
         },
         true, Sound::Unchanged, false, "take1.wav", 2},
        {"a file URL of an audio file",
         [](LinkRig& r) { return "file://" + escapedPath(waveFile(r, "Été 1.wav")); }, true, Sound::Unchanged,
         false, "Été 1.wav", 1},
        {"a MIDI file", [](LinkRig& r) { return patchFile(r, "song.mid", test::midiFile({test::midiTrack("t", "", {60})})); },
         true, Sound::Unchanged, false, "song.mid", 1},
        {"a file of the media folder: selected, not copied",
         [](LinkRig& r) {
             test::writeSineWave(r.mediaDir() + "/own.wav", 44100, 441, 330.0);
             return r.mediaDir() + "/own.wav";
         },
         true, Sound::Unchanged, false, "own.wav", 1},
        {"a file that does not exist", [](LinkRig& r) { return r.files + "/missing.wav"; }, false, Sound::Unchanged, true},
        {"a folder", [](LinkRig& r) { return r.files; }, false, Sound::Unchanged, true},
        {"a text file", [](LinkRig& r) { return patchFile(r, "notes.txt", "just words\n"); }, false, Sound::Unchanged, true},
        {"a link without name=", [](LinkRig& r) { return link(r, "orvopro://x?___patch="); }, false, Sound::Unchanged, true},
        {"a link with name= only after the coding", [](LinkRig& r) { return link(r, "orvopro://x?___patch=", "&name=A"); },
         false, Sound::Unchanged, true},
        {"a link with a damaged coding", [](LinkRig&) { return std::string("orvopro://x?name=A___patch=AAAAAAAA"); }, false,
         Sound::Unchanged, true},
        {"a coding with raw + and - applied exactly",
         [](LinkRig& r) { return "orvopro://x?name=Raw___patch=" + r.patch(kLinkedProgram); }, true, Sound::Linked, false,
         std::nullopt, 0, "Raw"},
        {"a name with %20 kept verbatim", [](LinkRig& r) { return link(r, "orvopro://x?name=My%20Sound___patch="); }, true,
         Sound::Linked, false, std::nullopt, 0, "My%20Sound"},
        {"the sign-in return: to the client, answered NO",
         [](LinkRig&) { return std::string("orvopro-oa2://oauth?code=SECRET&state=x"); }, false, Sound::Unchanged, false,
         std::nullopt, 0, std::nullopt, false, 1},
        {"a near miss of the sign-in return", [](LinkRig&) { return std::string("orvopro-oa2://oauthx?code=1"); }, false,
         Sound::Unchanged, false},
        {"the AudioCopy return", [](LinkRig&) { return std::string("orvopro://audiocopy?x"); }, true, Sound::Unchanged,
         false, std::nullopt, 0, std::nullopt, true},
        {"another scheme", [](LinkRig&) { return std::string("http://x"); }, false, Sound::Unchanged, false},
        {"a control character", [](LinkRig&) { return std::string("orvopro://x?name=A\n___patch=B"); }, false,
         Sound::Unchanged, false},
    };
    for (const char* escape : {"%G1", "%", "%C3", "%C0%AF", "%00"})
        c.push_back({escape, [escape](LinkRig& r) { return link(r, "orvopro://x?name=A___patch=", escape); }, false,
                     Sound::Unchanged, true});
    // A patch extension with a digit: a patch on the tablet; on the phone a file of the
    // documents folder, where the patch-file list shows it.
    if (tablet) {
        c.push_back({"orvopro1 holding a patch", [](LinkRig& r) { return patchFile(r, "Warm.orvopro1", r.patch(kLinkedProgram)); },
                     true, Sound::Linked, false});
    } else {
        c.push_back({"orvopro1 holding a patch", [](LinkRig& r) { return patchFile(r, "Warm.orvopro1", r.patch(kLinkedProgram)); },
                     true, Sound::Unchanged, false, std::nullopt, 1});
    }
    return c;
}

class Links : public ::testing::TestWithParam<ui::Idiom> {};

TEST_P(Links, EachUrlIsRoutedAndAnsweredAsItsKindWants) {
    LinkRig r(GetParam());
    ASSERT_TRUE(r.start());
    MainViewController& main = r.main();
    ASSERT_NE(r.programSound(kBaseProgram), r.programSound(kLinkedProgram));
    for (const Case& c : cases(GetParam())) {
        SCOPED_TRACE(c.name);
        main.selectProgram(kBaseProgram, 0);
        const std::string before = r.sound();
        const size_t mediaBefore = r.mediaCount();
        const std::shared_ptr<ui::AlertView> alertBefore = r.delegate->shownAlert();
        const int pastesBefore = r.media() != nullptr ? r.media()->pastes : 0;
        const size_t redirectsBefore = r.redirects.size();
        // Keys held by the keyboard's hold, which every patch link releases.
        KeyboardView* keys = main.keysView();
        ASSERT_NE(keys, nullptr);
        keys->setHold(true);
        keys->pressKey(60, KeySource::Screen);
        const int32_t performer = main.getPerformerIdxForKeyboardView(keys);

        const std::string url = c.url(r);
        EXPECT_EQ(r.app->handleOpenURL(url), c.answer);

        EXPECT_EQ(r.sound(), c.sound == Sound::Linked ? r.programSound(kLinkedProgram) : before);
        const bool alerted = r.delegate->shownAlert() != alertBefore;
        EXPECT_EQ(alerted, c.alert) << (alerted ? r.delegate->shownAlert()->message() : "");
        EXPECT_EQ(r.mediaCount() - mediaBefore, static_cast<size_t>(c.newMediaFiles));
        if (c.selected) {
            EXPECT_EQ(r.selectedMedia(), c.selected);
            ASSERT_NE(r.media(), nullptr);
            EXPECT_TRUE(r.media()->isViewLoaded() && r.media()->view()->superview() != nullptr);
        }
        if (c.savePageName) {
            EXPECT_EQ(r.savePageName(), c.savePageName);
        }
        EXPECT_EQ(r.media() != nullptr ? r.media()->pastes - pastesBefore : 0, c.paste ? 1 : 0);
        EXPECT_EQ(r.redirects.size() - redirectsBefore, c.redirects);
        if (c.redirects > 0) {
            EXPECT_EQ(r.redirects.back(), url);
        }
        const bool patchLink = url.rfind("orvopro://x", 0) == 0 && url.find('\n') == std::string::npos;
        if (patchLink || c.sound == Sound::Linked) {
            EXPECT_FALSE(keys->isHold()) << "hold goes off with every patch";
            EXPECT_FALSE(r.rack.isKeyOn(60, performer)) << "the held key is released";
        }
        keys->setHold(false);
    }
    // The log names every URL by scheme and host alone: the sign-in code never reaches it.
    const std::string log = r.log();
    EXPECT_NE(log.find("openURL orvopro-oa2://oauth"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(log.find("code="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Idioms, Links, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

// URLs that arrive while the engine is prepared are refused; a launch URL that cannot be taken
// (a file that cannot be copied) leaves the stored program selected and the start layout shown.
TEST(LinksAtLaunch, AFailedLaunchUrlStartsWithTheStoredProgram) {
    LinkRig r(ui::Idiom::Phone, {"/nowhere/missing.wav"});
    r.defaults.setIntArray(kInitialTimbreProgramsKey, {12});
    ASSERT_TRUE(r.app->launch(*r.delegate));
    if (r.delegate->isPreparing()) {
        EXPECT_FALSE(r.app->handleOpenURL("orvopro://audiocopy?x")) << "refused while preparing";
    }
    ASSERT_TRUE(r.runUntilStarted());
    EXPECT_EQ(r.main().currentPrgIdx(), 12);
    EXPECT_EQ(r.main().lastViewController(), r.main().screen(Screen::Perform));
    ASSERT_NE(r.delegate->shownAlert(), nullptr);
}

TEST(LinksAtLaunch, ALaunchPatchLinkBecomesTheSoundAndProposesItsName) {
    std::string coding;
    {
        // The coding of a bank program, from a rig of its own.
        LinkRig probe(ui::Idiom::Phone);
        ASSERT_TRUE(probe.start());
        coding = probe.patch(kLinkedProgram);
    }
    LinkRig r(ui::Idiom::Phone, {"orvopro://x?name=Launched___patch=" + percentEscape(coding)});
    ASSERT_TRUE(r.start());
    EXPECT_EQ(r.sound(), r.programSound(kLinkedProgram));
    EXPECT_EQ(r.savePageName(), "Launched");
}

}  // namespace
}  // namespace orvo::app
