// Pictures of the recorder screen with a take shown, at both idioms (PNG files under
// reports/screens/ of the build tree), and what they must show.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/ui/Idiom.h"
#include "TapeRig.h"

namespace orvo::test {
namespace {

class TapeSnapshot : public ::testing::TestWithParam<ui::Idiom> {
protected:
    static constexpr float kScale = 2.0f;
    static int brightness(ui::Rgba8 p) { return p.r + p.g + p.b; }
};

TEST_P(TapeSnapshot, TheRecorderShowsTheTakeItsLoopAndItsButtons) {
    TapeRig rig(GetParam(), nullptr, {}, kScale);
    ASSERT_TRUE(rig.ready()) << rig.screen.error();
    rig.audioTake(57, 1.0);
    rig.panel->cycle();
    const int64_t length = rig.audio().getSampleLength();
    rig.panel->loopChangedLeftRight(length / 5, length * 4 / 5);
    rig.panel->setRefreshRecView(true);
    rig.panel->updateController();
    rig.screen.ui.backend.render(true);
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    const std::string file = std::string(ORVO_SCREENS_DIR) + "/TapeView-" + ui::idiomName(GetParam()) + "@2x.png";
    ASSERT_TRUE(rig.screen.ui.backend.writeSnapshot(file)) << file;
    EXPECT_GT(std::filesystem::file_size(file), 5000u);

    // Every part of the panel lies inside the screen, and no two buttons overlap.
    const ui::View& panelView = *rig.panel->view();
    const ui::Rect screen = rig.tape->view()->bounds();
    const ui::Rect placed = panelView.frame();
    EXPECT_LE(placed.maxX(), screen.maxX() + 0.5f);
    EXPECT_LE(placed.maxY(), screen.maxY() + 0.5f);
    const auto& subs = panelView.subviews();
    for (size_t i = 0; i < subs.size(); ++i) {
        EXPECT_LE(subs[i]->frame().maxX(), panelView.bounds().maxX());
        EXPECT_LE(subs[i]->frame().maxY(), panelView.bounds().maxY());
        for (size_t j = i + 1; j < subs.size(); ++j)
            EXPECT_FALSE(subs[i]->frame().intersects(subs[j]->frame())) << i << " and " << j;
    }
    // The waveform's middle is drawn over the display: it differs from the display's corner.
    const ui::View& display = *rig.panel->recView();
    const ui::Point mid = display.convertPointToView({display.bounds().size.width * 0.5f, display.bounds().size.height * 0.45f}, nullptr);
    const ui::Point corner = display.convertPointToView({display.bounds().size.width - 12.0f, 3.0f}, nullptr);
    const ui::Bitmap& frame = rig.screen.ui.backend.frame();
    const auto at = [&](ui::Point p) { return frame.pixel(static_cast<int>(p.x * kScale), static_cast<int>(p.y * kScale)); };
    EXPECT_NE(at(mid), at(corner));
}

INSTANTIATE_TEST_SUITE_P(Idioms, TapeSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::test
