// The patch-file list on the prepared main screen in a real X window at both idioms, played by
// pointer gestures that xdotool sends to the SDL backend under a private Xvfb: a row pressed is
// selected, Sort orders by date keeping it, Load makes it the edit program and shows the sound
// page (the window and the gestures: support/XvfbPointerTest.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/MainViewController.h"
#include "engine/core/Base64Coding.h"
#include "library/FakeSoundPage.h"
#include "library/ITunesPatchViewController.h"
#include "support/MainScreenFixture.h"
#include "support/XvfbPointerTest.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using app::Screen;
using test::Button;
using test::Gesture;
using ui::Point;

constexpr int32_t kPatchProgram = 70;  // a factory program unlike the one shown at start

class PatchListXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    PatchListXvfbTest() : XvfbPointerTest("OrvoPatchListXvfbTest") { idiom_ = GetParam(); }

    void SetUp() override {
        XvfbPointerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("ORVO_HOME", home.path());
    }
    void TearDown() override { rig.reset(); }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        rig = std::make_unique<test::PreparedMainScreen>(home.path(), idiom_, 1.0f, 1000, nullptr, std::string(),
                                                         test::FakeSoundPage::registerAsSoundPage, &app.window());
        if (!rig->error().empty()) return false;
        const std::string media = rig->main->mediaDir();
        const std::string patch = compressStrToBase64(rig->rack.getProgramCoding(kPatchProgram, 0)).value();
        // Names in one order, dates in the other: "c" newest, "a" oldest.
        const auto now = fs::file_time_type::clock::now();
        int age = 3;
        for (const char* name : {"a.orvopro", "b.orvopro", "c.orvopro"}) {
            std::ofstream(media + "/" + name) << patch;
            fs::last_write_time(media + "/" + name, now - std::chrono::hours(age--));
        }
        rig->main->showITunesView(nullptr);
        list = dynamic_cast<ITunesPatchViewController*>(rig->main->screen(Screen::ITunes));
        return list != nullptr && list->loadError().empty();
    }

    // The centre of row r of the list, in window points.
    std::function<Point()> rowAt(int r) {
        return [this, r] {
            const ui::View& v = *list->listView();
            return v.convertPointToView({v.bounds().width() / 3.0f, (static_cast<float>(r) + 0.5f) * 25.0f}, nullptr);
        };
    }

    ::orvo::test::TempDir home;
    std::unique_ptr<test::PreparedMainScreen> rig;
    ITunesPatchViewController* list = nullptr;
};

TEST_P(PatchListXvfbTest, ARowPressedIsSortedAndLoaded) {
    const auto sort = centreOf([this] { return list->sortButton(); });
    const auto load = centreOf([this] { return list->loadButton(); });
    std::string before;
    play({
        Gesture{"press the second row", rowAt(1), Button::Down, [&] { before = rig->rack.getCoding(0); },
                [this] {
                    EXPECT_EQ(list->getSelectedName(), "b.orvopro");
                    EXPECT_EQ(list->getSelectedPath(), rig->main->mediaDir() + "/b.orvopro");
                }},
        Gesture{"release", rowAt(1), Button::Up, nullptr, nullptr},
        Gesture{"press Sort: newest first", sort, Button::Down, nullptr,
                [this] {
                    EXPECT_EQ(list->sortMode(), MediaListController::kSortDates);
                    ASSERT_EQ(list->fileList().size(), 3u);
                    EXPECT_EQ(list->fileList().front()->name(), "c.orvopro");
                    EXPECT_EQ(list->getSelectedName(), "b.orvopro") << "the selection follows its file";
                }},
        Gesture{"release", sort, Button::Up, nullptr, nullptr},
        Gesture{"press the last row", rowAt(2), Button::Down, nullptr,
                [this] { EXPECT_EQ(list->getSelectedName(), "a.orvopro"); }},
        Gesture{"release", rowAt(2), Button::Up, nullptr, nullptr},
        Gesture{"press Load", load, Button::Down, nullptr,
                [&, this] {
                    const std::string after = rig->rack.getCoding(0);
                    EXPECT_NE(after, before);
                    EXPECT_EQ(after, rig->rack.getProgramCoding(kPatchProgram, 0)) << "the patch is the edit program";
                    EXPECT_NE(dynamic_cast<test::FakeSoundPage*>(rig->main->lastViewController()), nullptr)
                        << "the sound page is shown";
                    EXPECT_EQ(list->view()->superview(), nullptr);
                }},
        Gesture{"release", load, Button::Up, nullptr, nullptr},
    });
}

INSTANTIATE_TEST_SUITE_P(Idioms, PatchListXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::library
