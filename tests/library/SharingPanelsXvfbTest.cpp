// The sharing service's import and upload panels on the prepared main screen in a real X window
// at both idioms, with the application's client signed in on the scripted mock service, played
// by pointer gestures that xdotool sends to the SDL backend under a private Xvfb: a listed track
// chosen and imported into the media folder, the licence stepped, an upload sent and Cancel
// (the window and the gestures: support/XvfbPointerTest.h). Pictures of both panels in the
// window at scale 2 (PNG files under reports/screens/ of the build tree).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/DigiButton.h"
#include "app/MainViewController.h"
#include "library/MediaViewController.h"
#include "platform/ui/Bitmap.h"
#include "support/MainScreenFixture.h"
#include "support/MediaTestFiles.h"
#include "support/SignedInSharing.h"
#include "support/XvfbPointerTest.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using app::Screen;
using test::Button;
using test::Gesture;
using ui::Point;

// The rig is made at this scale and snapshot() sizes its bitmap by it. The "@2x" in the picture's
// file name is written out by hand, so a new value here needs a new name there.
constexpr float kSnapshotScale = 2.0f;
constexpr float kRowHeight = 25.0f;  // points, the media lists' rows

std::string titleOf(const ui::Button* button) {
    if (button == nullptr) return "<none>";
    if (auto* digi = dynamic_cast<const app::DigiButton*>(button))
        return digi->digiTitle() != nullptr ? digi->digiTitle() : "";
    return button->title();
}

// Whether a digital button's title, once drawn, shows full: whole, or its start with "..." in
// place of the tail that did not fit.
::testing::AssertionResult showsTitle(const ui::Button* button, const std::string& full) {
    const std::string shown = titleOf(button);
    const std::string dots = "...";
    // The length test keeps a bare "..." from passing, since an empty start would fit every title.
    // "ALL Rig..." passes for "ALL Rights Reserved": without the dots it is "ALL Rig", with which
    // the full title begins.
    const bool shortened = shown.size() > dots.size() && shown.ends_with(dots) &&
                           full.starts_with(shown.substr(0, shown.size() - dots.size()));
    if (shown == full || shortened) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << shown << "\" is not \"" << full << "\"";
}

// A test fills opened, lists its gestures and calls play(). didFinishLaunching then builds the
// screens in the application's window and runs opened, and willTerminate takes everything down
// again while the window's loop still exists.
class SharingPanelsXvfbTest : public test::XvfbPointerTest,
                              public test::SignedInSharing,
                              public ::testing::WithParamInterface<ui::Idiom> {
protected:
    // googletest sets the parameter before it constructs the fixture, so the idiom is known before
    // SetUp and didFinishLaunching run.
    SharingPanelsXvfbTest() : XvfbPointerTest("OrvoSharingPanelsXvfbTest") { idiom_ = GetParam(); }

    void SetUp() override {
        XvfbPointerTest::SetUp();
        // A skip or fatal failure in the base SetUp leaves just that function, so it has to be
        // asked for here.
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("ORVO_HOME", home.path());
    }
    void TearDown() override {
        // googletest calls TearDown after a skipped SetUp too, and after a run willTerminate has
        // already emptied these pointers. Both cases are fine, as reset on an empty pointer does
        // nothing.
        rig.reset();
        closeSharing();
    }
    // The client's connections live on the window's loop, which ends with the application: the
    // screens holding the panels and the client go first.
    void willTerminate(ui::Application&) override {
        closeSharing();
        rig.reset();
    }
    // Lets go of the panels before the client, and may run twice. media_ is borrowed from the
    // rig's screens, so it is set to null rather than freed.
    void closeSharing() {
        uploadPanel.reset();
        importPanel.reset();
        media_ = nullptr;
        client.reset();
    }

    // The media screen with the client on the window's loop; then opened runs (a panel shown).
    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        // Set before the rig is made, because the rig's constructor takes the window.
        window_ = &app.window();
        rig = std::make_unique<test::PreparedMainScreen>(home.path(), idiom_, kSnapshotScale, 1000, nullptr,
                                                         std::string(), nullptr, window_);
        if (!rig->error().empty()) return false;
        std::string error;
        if (!startSharing(*RunLoop::main(), home.path() + "/sharing", error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // The file needs the rig, which knows the media folder, and is written before the media
        // view is shown, so that the view finds it there. The upload test selects it by name.
        test::writeSineWave(media("Take 1.wav"), 44100, 44100, 440.0);
        rig->main->showMediaView(nullptr);
        // The cast gives null if the screen is missing or of another type, and the launch then
        // fails instead of going on with a bad pointer.
        media_ = dynamic_cast<MediaViewController*>(rig->main->screen(Screen::Media));
        if (media_ == nullptr) return false;
        attachTo(*media_, *rig->main);
        // Runs last, once media_ is set and attached, since the tests' functions use it to open a
        // panel. A test may leave it empty.
        if (opened) opened();
        return true;
    }

    // Needs a live rig, so it works from launch until willTerminate, which covers the gestures'
    // checks.
    std::string media(const std::string& name) const { return rig->main->mediaDir() + "/" + name; }

    // The window's tree drawn whole at scale 2 into a PNG file named after the panel and idiom.
    void snapshot(const std::string& panel) {
        const ui::Size logical = ui::logicalSize(idiom_);
        const int w = static_cast<int>(logical.width * kSnapshotScale);
        const int h = static_cast<int>(logical.height * kSnapshotScale);
        ui::Bitmap frame(w, h);
        // The bitmap has the proportions of the logical size, both sides being multiplied by the
        // same scale, so the fitted view fills it.
        window_->render(frame, ui::Viewport::fit(logical, w, h), true);
        fs::create_directories(ORVO_SCREENS_DIR);
        // The idiom in the name keeps the phone's and the tablet's runs from overwriting each
        // other's picture.
        const std::string path =
            std::string(ORVO_SCREENS_DIR) + "/" + panel + "-window-" + ui::idiomName(idiom_) + "@2x.png";
        EXPECT_TRUE(frame.writePng(path)) << path;
    }

    // A press and a release at the centre of view, the check after the release.
    static void tapOn(std::vector<Gesture>& gestures, const std::string& what, std::function<const ui::View*()> view,
                      std::function<void()> check, std::function<bool()> ready = nullptr) {
        // view is a function and not a pointer because the tests list their gestures before
        // play(), when no panel exists yet.
        const auto at = centreOf(std::move(view));
        // The fields are the step's name, its place, the button's state, an action to run, the
        // check and the condition to wait for. ready belongs to the press alone; the release
        // follows without a wait of its own.
        gestures.push_back(Gesture{"press " + what, at, Button::Down, nullptr, nullptr, std::move(ready)});
        gestures.push_back(Gesture{"release " + what, at, Button::Up, nullptr, std::move(check)});
    }

    ::orvo::test::TempDir home;
    // Declared after home and so destroyed before it: the folder is still there while the screens
    // close.
    std::unique_ptr<test::PreparedMainScreen> rig;
    ui::Window* window_ = nullptr;
    MediaViewController* media_ = nullptr;
    std::function<void()> opened;
};

TEST_P(SharingPanelsXvfbTest, ARowChosenAndImportedLandsInTheMediaFolderSelected) {
    const std::string served = home.path() + "/served.wav";
    test::writeSineWave(served, 44100, 4410, 220.0);
    // served is captured by reference, which holds because this function runs inside play(), while
    // the test's locals are alive.
    opened = [&, this] {
        const Json tracks = Json::array({
            {{"title", "Night Drive"}, {"downloadable", true}, {"created_at", "2011/09/19 10:43:39 +0130"},
             {"duration", 61500}, {"download_url", mock.url("/tracks/1/download")}},
            {{"title", "Bass Sketch"}, {"downloadable", true}, {"created_at", "2012/01/02 08:00:00 +0000"},
             {"duration", 12000}, {"download_url", mock.url("/tracks/2/download")}},
        });
        // The first track's download answers 500, so importing the wrong row cannot pass
        // unnoticed. The routes are set before the panel opens and asks for the list.
        mock.setRoutes(Json::array({{{"path", "/me/tracks"}, {"body", tracks.dump()}},
                                    {{"path", "/tracks/1/download"}, {"status", 500}},
                                    {{"path", "/tracks/2/download"}, {"body_file", served}}})
                           .dump());
        media_->importSoundCloud();
    };
    // The second row covers 25 to 50 points, so 1.5 * 25 = 37.5 is its middle. Converting to the
    // null view gives window coordinates, which the pointer needs.
    const auto secondRow = [this] {
        const ui::View& v = *importPanel->listView();
        return v.convertPointToView({v.bounds().width() / 3.0f, 1.5f * kRowHeight}, nullptr);
    };
    std::vector<Gesture> gestures;
    // Waits until both tracks are listed, since an earlier press would find no second row. The
    // check runs before the release: the press alone already chooses the row.
    gestures.push_back(Gesture{"press the second row", secondRow, Button::Down, nullptr,
                               [this] {
                                   ASSERT_NE(importPanel->selectedTrack(), nullptr);
                                   EXPECT_EQ(importPanel->selectedTrack()->title, "Bass Sketch");
                               },
                               [this] { return importPanel != nullptr && importPanel->tracks().size() == 2; }});
    // Letting go of the row must neither close the panel nor start the import. The picture is
    // taken now, while the row is chosen.
    gestures.push_back(Gesture{"release the row", secondRow, Button::Up, nullptr, [this] {
                                   EXPECT_TRUE(panelShown(*importPanel));
                                   EXPECT_EQ(media_->innerView(), importPanel->view().get());
                                   snapshot("SoundCloudImportView");
                               }});
    tapOn(gestures, "Import", [this] { return importPanel->importButton(); }, [this] {
        // The served file is small and may have arrived before this check runs, so a request
        // already received counts as well as a running download.
        EXPECT_TRUE(importPanel->isDownloading() || !requests("/tracks/2/download").empty())
            << "the chosen row's track is asked for";
    });
    // This step has no place to point at and serves to wait. isDownloading() is also false before
    // a download begins, so the panel must be closed too before the result is checked.
    gestures.push_back(Gesture{"the download ends", nullptr, Button::Up, nullptr,
                               [&, this] {
                                   EXPECT_EQ(importPanel->alert(), nullptr);
                                   EXPECT_TRUE(requests("/tracks/1/download").empty());
                                   // An assertion, so that a missing file ends the check before
                                   // its contents are read. The name is the track's title with
                                   // ".wav" added.
                                   ASSERT_TRUE(fs::exists(media("Bass Sketch.wav")));
                                   EXPECT_EQ(test::readText(media("Bass Sketch.wav")), test::readText(served));
                                   EXPECT_EQ(media_->getSelectedName(), "Bass Sketch.wav");
                                   EXPECT_EQ(media_->innerView(), media_->scrollView()) << "the list is back";
                               },
                               [this] { return !importPanel->isDownloading() && !panelShown(*importPanel); }});
    play(gestures);
}

TEST_P(SharingPanelsXvfbTest, CancelClosesTheUploadPanelAndUploadSendsTheSteppedLicence) {
    opened = [this] {
        mock.setRoutes(R"([{"method": "POST", "path": "/tracks", "status": 201, "body": "{}"}])");
        // The selection comes first, as the upload panel works on the selected file: its name is
        // later expected as the track's title.
        media_->selectName("Take 1.wav");
        media_->exportSoundCloud();
    };
    std::vector<Gesture> gestures;
    // Cancel comes first, so the single request counted at the end also shows that the cancelled
    // panel sent nothing.
    tapOn(gestures, "Cancel", [this] { return uploadPanel->cancelButton(); }, [this] {
        EXPECT_FALSE(panelShown(*uploadPanel));
        EXPECT_EQ(media_->innerView(), media_->scrollView()) << "the list is back";
        EXPECT_TRUE(requests("/tracks").empty());
    });
    const auto licence = [this] { return uploadPanel->licenseButton(); };
    // Opens the panel through the step's action instead of a pointer gesture. The licence has to
    // stand at its first value, from which the two presses below are counted.
    gestures.push_back(Gesture{"open the panel again", nullptr, Button::Up, [this] { media_->exportSoundCloud(); },
                               [this] {
                                   ASSERT_TRUE(panelShown(*uploadPanel));
                                   EXPECT_TRUE(showsTitle(uploadPanel->licenseButton(), "ALL Rights Reserved"));
                               }});
    tapOn(gestures, "the licence", licence,
          [this] { EXPECT_TRUE(showsTitle(uploadPanel->licenseButton(), "Creative Commons")); });
    // The second press reaches the third licence, the one expected as "cc-by-nc" in the request.
    tapOn(gestures, "the licence again", licence, [this] {
        EXPECT_TRUE(showsTitle(uploadPanel->licenseButton(), "CC Noncommercial"));
        snapshot("SoundCloudUploadView");
    });
    // No check here, because the answer arrives later; the next step waits for it.
    tapOn(gestures, "Upload", [this] { return uploadPanel->uploadButton(); }, nullptr);
    // The connection id is 0 before an upload as well as after it, so the wait also asks for the
    // closed panel.
    gestures.push_back(Gesture{"the upload ends", nullptr, Button::Up, nullptr,
                               [this] {
                                   EXPECT_EQ(uploadPanel->alert(), nullptr);
                                   const std::vector<Json> sent = requests("/tracks");
                                   ASSERT_EQ(sent.size(), 1u);
                                   // The whole object is compared, so an extra or missing field
                                   // fails too. Nothing touched the sharing choice, which
                                   // therefore goes out as "private".
                                   EXPECT_EQ(sent[0]["fields"], (Json{{"track[title]", "Take 1.wav"},
                                                                      {"track[sharing]", "private"},
                                                                      {"track[license]", "cc-by-nc"}}));
                                   // file_size gives an unsigned number; the cast makes it a
                                   // signed one for the comparison with the JSON value.
                                   EXPECT_EQ(sent[0]["files"][0]["length"],
                                             static_cast<int64_t>(fs::file_size(media("Take 1.wav"))));
                               },
                               [this] { return uploadPanel->uploadConnectionId() == 0 && !panelShown(*uploadPanel); }});
    play(gestures);
}

INSTANTIATE_TEST_SUITE_P(Idioms, SharingPanelsXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             // googletest accepts just letters, digits and underscores here, and
                             // the two names must differ.
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::library
