// The keyboard as a screen shows it (with the build's artwork), at both idioms and scale 2:
// written as PNG files into the build tree's reports/screens/, and checked against the view's
// own key finding (a black key is drawn wherever the keyboard plays one) and its held keys (lit,
// and nothing beside them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/KeyboardDelegate.h"
#include "app/KeyboardView.h"
#include "engine/render/AudioEngine.h"
#include "host/rack/AudioRack.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::app {
namespace {

using ui::Point;

constexpr float kScale = 2.0f;
constexpr int32_t kHeld[] = {36, 42, 43, 52};  // C, F#, G and the next octave's E, as notes

class FixedDelegate final : public KeyboardDelegate {
public:
    int32_t getInstrument() override { return 0; }
    bool isTransPerformer(KeyboardView*) override { return false; }
    int32_t getPerformerIdxForKeyboardView(KeyboardView*) override { return 0; }
};

struct ScreenCase {
    ui::Idiom idiom;
    float keyboardHeight;  // the keyboard's frame at the window's bottom, in points
};

bool isBlack(int32_t note) {
    const int32_t pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}
bool isHeld(int32_t note) { return std::find(std::begin(kHeld), std::end(kHeld), note) != std::end(kHeld); }
int brightness(ui::Rgba8 p) { return p.r + p.g + p.b; }
// The pressed picture is tinted blue, the plain one grey.
bool isLit(ui::Rgba8 p) { return p.b - p.r > 60; }

class KeyboardSnapshotTest : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(ORVO_SCREENS_DIR);
        ui = std::make_unique<test::UiHarness>(GetParam().idiom, kScale);
        rack.setEngine(&engine);
        rack.setCountPerformer(3);
        rack.setInstruments(0, 0, 1);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
        const ui::Size window = ui->window.size();
        const float h = GetParam().keyboardHeight;
        keys = ui->add(std::make_shared<KeyboardView>(ui::Rect{0, window.height - h, 100, h}, rack, [] { return 1000; }));
        keys->setDelegate(&delegate);
        keys->awakeFromInterface();
        keys->setVirtualCenter(keys->maxVirtualCenterX());  // white key 0 is C, note 36
    }
    void TearDown() override {
        if (keys) keys->allKeysOffSource(KeySource::Program);
    }

    std::string snapshot(const std::string& name) {
        const std::string path = std::string(ORVO_SCREENS_DIR) + "/" + name + "-" + ui::idiomName(GetParam().idiom) + "@" +
                                 std::to_string(static_cast<int>(kScale)) + "x.png";
        EXPECT_TRUE(ui->backend.writeSnapshot(path)) << path;
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
        return path;
    }
    // A point of white key e at fraction a of its width and depth g of the keys, in window points.
    Point keyPoint(int32_t e, float a, float g) const {
        const float h = keys->bounds().size.height;
        const float top = h * (1.0f - keys->relKeysHeight());
        return keys->convertPointToView(
            Point{(static_cast<float>(e) + a) * keys->whiteKeyWidth(), top + g * h * keys->relKeysHeight()}, nullptr);
    }
    int32_t noteAt(int32_t e, float a, float g) const {
        const Point p = keys->convertPointFromView(keyPoint(e, a, g), nullptr);
        return keys->calcKeyForPoint(p.x, p.y) + KeyboardView::kTransposition;
    }
    // Calls check with the note played and the pixel shown at points across every key in the
    // window, in the black keys' zone and below it; not near the edges between keys, where
    // either key may show.
    template <class Check>
    void forEachKeyPoint(Check check) const {
        constexpr float kEdge = 0.04f;  // of a white key's width
        for (int32_t e = 0; e < visibleWhiteKeys(); ++e) {
            for (float g : {0.3f, 0.99f}) {
                for (float a = 0.05f; a < 0.96f; a += 0.05f) {
                    const int32_t note = noteAt(e, a, g);
                    if (noteAt(e, a - kEdge, g) != note || noteAt(e, a + kEdge, g) != note) continue;
                    SCOPED_TRACE(::testing::Message() << "white key " << e << " at " << a << ", " << g << ": note " << note);
                    check(note, ui->backend.pixelAt(keyPoint(e, a, g)));
                }
            }
        }
    }
    // The white keys wholly in the window.
    int32_t visibleWhiteKeys() const {
        return static_cast<int32_t>(ui->window.size().width / keys->whiteKeyWidth());
    }

    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
    FixedDelegate delegate;
    std::unique_ptr<test::UiHarness> ui;
    std::shared_ptr<KeyboardView> keys;
};

TEST_P(KeyboardSnapshotTest, KeysAreDrawnWhereTheyArePlayed) {
    ui->backend.render(true);
    snapshot("keyboard");
    const ui::Size window = ui->window.size();
    EXPECT_EQ(ui->backend.frame().width(), static_cast<int>(window.width * kScale));
    EXPECT_EQ(ui->backend.frame().height(), static_cast<int>(window.height * kScale));
    // The keyboard spans the window's width, its keys reaching the bottom edge.
    EXPECT_LE(keys->frame().minX(), 0.0f);
    EXPECT_GE(keys->frame().maxX(), window.width);
    EXPECT_FLOAT_EQ(keys->frame().maxY(), window.height);

    // Dark exactly where the keyboard plays a black key.
    forEachKeyPoint([](int32_t note, ui::Rgba8 p) {
        if (isBlack(note)) {
            EXPECT_LT(brightness(p), 200);
        } else {
            EXPECT_GT(brightness(p), 600);
        }
        EXPECT_FALSE(isLit(p));
    });
}

TEST_P(KeyboardSnapshotTest, HeldKeysAreLit) {
    for (int32_t note : kHeld) keys->pressKey(note, KeySource::Program);
    ui->backend.render(true);
    snapshot("keyboard-held");
    // Lit exactly where the keyboard plays a held key: a highlight does not spill onto the keys
    // beside it.
    forEachKeyPoint([](int32_t note, ui::Rgba8 p) { EXPECT_EQ(isLit(p), isHeld(note)); });
}

INSTANTIATE_TEST_SUITE_P(Idioms, KeyboardSnapshotTest,
                         ::testing::Values(ScreenCase{ui::Idiom::Phone, 200.0f}, ScreenCase{ui::Idiom::Tablet, 300.0f}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(ui::idiomName(info.param.idiom));
                         });

}  // namespace
}  // namespace orvo::app
