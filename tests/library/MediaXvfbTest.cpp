// The media library on the prepared main screen in a real X window at both idioms, played by
// pointer gestures that xdotool sends to the SDL backend under a private Xvfb: a row pressed is
// selected, Sort orders by date keeping it, Play starts and stops its preview (the window and
// the gestures: support/XvfbPointerTest.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/MainViewController.h"
#include "library/MediaViewController.h"
#include "support/MainScreenFixture.h"
#include "support/MediaTestFiles.h"
#include "support/XvfbPointerTest.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using app::Screen;
using test::Button;
using test::Gesture;
using ui::Point;

// The idiom parameter goes into idiom_ in the constructor, before SetUp runs, and
// didFinishLaunching builds the screen from it. The gesture lambdas read media_ at the moment they
// are called, since it is null until didFinishLaunching has set it.
class MediaXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    MediaXvfbTest() : XvfbPointerTest("OrvoMediaXvfbTest") { idiom_ = GetParam(); }

    void SetUp() override {
        XvfbPointerTest::SetUp();
        // A skip or fatal failure in the base's SetUp returns only from that function, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("ORVO_HOME", home.path());
    }
    void TearDown() override { rig.reset(); }

    // False is returned when the rig reports an error or the Media screen has another type. The
    // gestures use media_ without a null check and rely on this.
    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        rig = std::make_unique<test::PreparedMainScreen>(home.path(), idiom_, 1.0f, 1000, nullptr, std::string(),
                                                         nullptr, &app.window());
        if (!rig->error().empty()) return false;
        const std::string media = rig->main->mediaDir();
        // Names in one order, dates in the other: "c" newest, "a" oldest.
        const auto now = fs::file_time_type::clock::now();
        // Counts down with each file: a.wav becomes 3 hours old, b.wav 2 and c.wav 1. Files
        // written one after another would otherwise have nearly equal dates.
        int age = 3;
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            test::writeSineWave(media + "/" + name, 44100, 44100 * 20, 440.0);
            fs::last_write_time(media + "/" + name, now - std::chrono::hours(age--));
        }
        // The files are written and dated before the view is shown, so the list has them from the
        // start.
        rig->main->showMediaView(nullptr);
        media_ = dynamic_cast<MediaViewController*>(rig->main->screen(Screen::Media));
        return media_ != nullptr;
    }

    // The point is worked out when the gesture asks for it, from the list's place at that time.
    // Rows are 25 high, so row 1 has its middle at 1.5 * 25 = 37.5.
    std::function<Point()> rowAt(int r) {
        return [this, r] {
            const ui::View& v = *media_->listView();
            return v.convertPointToView({v.bounds().width() / 3.0f, (static_cast<float>(r) + 0.5f) * 25.0f}, nullptr);
        };
    }

    ::orvo::test::TempDir home;
    // Declared after home and so destroyed before it, should TearDown not have released it
    // already.
    std::unique_ptr<test::PreparedMainScreen> rig;
    MediaViewController* media_ = nullptr;
};

TEST_P(MediaXvfbTest, ARowPressedIsSortedPlayedAndStopped) {
    const auto sort = centreOf([this] { return media_->sortButton(); });
    const auto play = centreOf([this] { return media_->playButton(); });
    // The local variable play hides the member function, hence this->. The order matters: each
    // gesture starts from the state the former ones left, and the checks hang on the presses, not
    // the releases.
    this->play({
        Gesture{"press the second row", rowAt(1), Button::Down, nullptr,
                [this] { EXPECT_EQ(media_->getSelectedName(), "b.wav"); }},
        Gesture{"release", rowAt(1), Button::Up, nullptr, nullptr},
        Gesture{"press Sort: newest first", sort, Button::Down, nullptr,
                [this] {
                    EXPECT_EQ(media_->sortMode(), MediaListController::kSortDates);
                    // Guards front() below; a failure here leaves only this lambda.
                    ASSERT_EQ(media_->fileList().size(), 3u);
                    EXPECT_EQ(media_->fileList().front()->name(), "c.wav");
                    EXPECT_EQ(media_->getSelectedName(), "b.wav") << "the selection follows its file";
                }},
        Gesture{"release", sort, Button::Up, nullptr, nullptr},
        Gesture{"press Play", play, Button::Down, nullptr,
                [this] {
                    EXPECT_NE(media_->player(), nullptr);
                    EXPECT_EQ(media_->playButton()->title(), "Stop");
                }},
        Gesture{"release", play, Button::Up, nullptr, nullptr},
        Gesture{"press Stop", play, Button::Down, nullptr,
                [this] {
                    // The same button is pressed at the same place; its title tells which of the
                    // two actions it takes next.
                    EXPECT_EQ(media_->player(), nullptr);
                    EXPECT_EQ(media_->playButton()->title(), "Play");
                }},
        Gesture{"release", play, Button::Up, nullptr, nullptr},
    });
}

INSTANTIATE_TEST_SUITE_P(Idioms, MediaXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::library
