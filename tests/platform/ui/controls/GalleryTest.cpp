// The gallery: every control in its states at both idioms and at scale 1 and 2, written as PNG
// files into the build tree's reports/gallery/ and checked for basic pixel facts.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/ControlGallery.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

struct GalleryCase {
    Idiom idiom;
    float scale;
};

std::string caseName(const GalleryCase& c) {
    return std::string(idiomName(c.idiom)) + "@" + std::to_string(static_cast<int>(c.scale)) + "x";
}

// GoogleTest prints a parameter in the test's listed name; without this, as raw bytes.
void PrintTo(const GalleryCase& c, std::ostream* os) { *os << caseName(c); }

int brightness(Rgba8 p) { return p.r + p.g + p.b; }

class GalleryTest : public ::testing::TestWithParam<GalleryCase> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(ORVO_GALLERY_DIR);
        ui = std::make_unique<test::UiHarness>(GetParam().idiom, GetParam().scale);
        gallery = test::ControlGallery::build(ui->window, GetParam().scale);
    }
    std::string snapshot(const std::string& page) {
        const std::string path = std::string(ORVO_GALLERY_DIR) + "/" + page + "-" + caseName(GetParam()) + ".png";
        EXPECT_TRUE(ui->backend.writeSnapshot(path)) << path;
        EXPECT_TRUE(std::filesystem::file_size(path) > 1000u) << path;
        return path;
    }
    Rgba8 at(Point p) const { return ui->backend.pixelAt(p); }
    // A point in a view, given as fractions of its bounds, in window points.
    static Point inside(const View& v, float fx, float fy) {
        const Rect b = v.bounds();
        return v.convertPointToView(Point{b.minX() + b.width() * fx, b.minY() + b.height() * fy}, nullptr);
    }

    std::unique_ptr<test::UiHarness> ui;
    test::ControlGallery gallery;
};

TEST_P(GalleryTest, ControlsShowTheirStates) {
    ui->backend.render(true);
    snapshot("controls");
    const Size logical = ui->window.size();
    EXPECT_EQ(ui->backend.frame().width(), static_cast<int>(logical.width * GetParam().scale));
    EXPECT_EQ(ui->backend.frame().height(), static_cast<int>(logical.height * GetParam().scale));

    // The rounded button's panel, left of its title: white, blue while held, faded when disabled.
    const Rgba8 normal = at(inside(*gallery.roundedNormal, 0.06f, 0.3f));
    const Rgba8 held = at(inside(*gallery.roundedHeld, 0.06f, 0.3f));
    const Rgba8 disabled = at(inside(*gallery.roundedDisabled, 0.06f, 0.3f));
    const Rgba8 background = at(Point{1, logical.height * 0.125f});
    EXPECT_GT(normal.r, 240);
    EXPECT_GT(normal.b, 240);
    EXPECT_LT(held.r, 100);
    EXPECT_GT(held.b, 180);
    EXPECT_LT(brightness(disabled), brightness(normal) - 100);
    EXPECT_GT(brightness(disabled), brightness(background) + 100);

    // An image button without its own held image is darkened while held.
    const Rgba8 plate = at(inside(*gallery.imageNormal, 0.9f, 0.8f));
    const Rgba8 heldPlate = at(inside(*gallery.imageHeld, 0.9f, 0.8f));
    EXPECT_GT(plate.r, 180);
    EXPECT_LT(heldPlate.r, plate.r - 40);

    // Half progress: the fill colour at a quarter, the track colour at three quarters.
    const Rgba8 filled = at(inside(*gallery.halfProgress, 0.25f, 0.5f));
    const Rgba8 track = at(inside(*gallery.halfProgress, 0.75f, 0.5f));
    EXPECT_GT(filled.b, 200);
    EXPECT_LT(filled.r, 60);
    EXPECT_GT(track.r, 190);
    EXPECT_GT(track.g, 190);

    // The centred label's ink lies about the middle of its cell, measured with the real font.
    const Label& label = *gallery.centredLabel;
    const Rect f = label.convertRectToView(label.bounds(), nullptr);
    double sumX = 0.0;
    int ink = 0;
    for (float y = f.minY(); y < f.maxY(); y += 1.0f) {
        for (float x = f.minX(); x < f.maxX(); x += 1.0f) {
            if (brightness(at(Point{x, y})) > 600) {
                sumX += x;
                ++ink;
            }
        }
    }
    ASSERT_GT(ink, 20) << "the label drew no text";
    EXPECT_NEAR(sumX / ink, f.midX(), f.width() * 0.06);

    EXPECT_TRUE(gallery.editingField->isFirstResponder());
    EXPECT_GT(gallery.log->contentOffset().y, 0.0f) << "the log shows its end";
}

TEST_P(GalleryTest, AlertDimsTheScreenAndShowsItsBoxInTheMiddle) {
    ui->backend.render(true);
    const Rgba8 before = at(Point{2, 2});
    auto alert = test::galleryAlert();
    ASSERT_TRUE(alert->showIn(ui->window));
    ui->backend.render();
    snapshot("alert");
    const Rgba8 after = at(Point{2, 2});
    EXPECT_LT(brightness(after), brightness(before) * 7 / 10);
    const Rect box = alert->box()->frame();
    EXPECT_TRUE(ui->window.bounds().contains(box));
    EXPECT_NEAR(box.midX(), ui->window.size().width * 0.5f, 1.0f);
    EXPECT_NEAR(box.midY(), ui->window.size().height * 0.5f, 1.0f);
    const Rgba8 boxColour = at(Point{box.minX() + 6, box.midY()});
    EXPECT_GT(boxColour.b, boxColour.r + 30);
    alert->dismissWithClickedButtonIndex(0);
    ui->backend.render();
    EXPECT_EQ(at(Point{2, 2}), before) << "the screen is as it was";
}

TEST_P(GalleryTest, ActionSheetRisesFromTheBottom) {
    auto sheet = test::gallerySheet();
    ASSERT_TRUE(sheet->showIn(ui->window));
    ui->backend.render(true);
    snapshot("sheet");
    const Rect box = sheet->box()->frame();
    EXPECT_TRUE(ui->window.bounds().contains(box));
    EXPECT_NEAR(box.maxY(), ui->window.size().height - 8.0f, 1.0f);
    // The destructive button's title is red.
    Button* destructive = sheet->buttonAt(sheet->destructiveButtonIndex());
    ASSERT_NE(destructive, nullptr);
    EXPECT_EQ(destructive->currentTitleColor().r > 0.7f, true);
    int red = 0;
    const Rect f = destructive->convertRectToView(destructive->bounds(), nullptr);
    for (float y = f.minY(); y < f.maxY(); y += 1.0f) {
        for (float x = f.minX(); x < f.maxX(); x += 1.0f) {
            const Rgba8 p = at(Point{x, y});
            if (p.r > 150 && p.g < 90 && p.b < 90) ++red;
        }
    }
    EXPECT_GT(red, 10);
}

INSTANTIATE_TEST_SUITE_P(IdiomsAndScales, GalleryTest,
                         ::testing::Values(GalleryCase{Idiom::Phone, 1.0f}, GalleryCase{Idiom::Phone, 2.0f},
                                           GalleryCase{Idiom::Tablet, 1.0f}, GalleryCase{Idiom::Tablet, 2.0f}),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                             std::string n = caseName(info.param);
                             for (char& ch : n) {
                                 if (ch == '@') ch = '_';
                             }
                             return n;
                         });

}  // namespace
}  // namespace orvo::ui
