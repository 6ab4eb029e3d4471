// The recorder's display on the offscreen backend: waveform overviews, frames of taps and
// markers, marker drags and their limits, piano-roll rows, takes without content, layers that
// move without the content being drawn again, and pictures (PNG files under reports/screens/).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/DigiColor.h"
#include "library/RecView.h"
#include "platform/ui/Image.h"
#include "support/TakeBuilders.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::library {
namespace {

using test::PartBuilder;

// The largest float, so a step that no frame fell into has a minimum above its maximum and can't
// be mistaken for a silent one, which would hold 0 and 0.
constexpr float kEmptyMin = std::numeric_limits<float>::max();
// lowest() and not min(): for a float, min() is the smallest positive normal number and would lie
// above every negative sample.
constexpr float kEmptyMax = std::numeric_limits<float>::lowest();

// What the display reported.
struct Reports : RecViewListener {
    // Reports are kept in order of arrival, so a test can check how many there were as well as
    // their values.
    void positionAt(int64_t frames) override { positions.push_back(frames); }
    // A report carries both edges in frames, also when only one marker moved.
    void loopChangedLeftRight(int64_t left, int64_t right) override { loops.push_back({left, right}); }
    std::vector<int64_t> positions;
    std::vector<std::pair<int64_t, int64_t>> loops;
};

// Counts the content's draws.
class CountingRecView : public RecView {
public:
    using RecView::RecView;
    // Counts and then really draws, so the pixels stay those of RecView. A test compares the count
    // before and after a change to tell a content redraw from a mere layer move.
    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override {
        ++draws;
        RecView::draw(ctx, dirty);
    }
    int draws = 0;
};

// A display of width points of drawing width and height points of drawing height at (10, 10)
// of a tablet window.
class Rig {
public:
    // Not zero, so a view point and a window point differ by 10 in both directions. Touches and
    // pixel reads need window points and go through at().
    static constexpr ui::Point kOrigin{10.0f, 10.0f};

    // width and height are those of the drawing area; the view itself is made 10 points larger
    // each way. A width below zero is therefore possible: -4 gives a view 6 points wide with no
    // drawing area.
    explicit Rig(float width = 1000.0f, float height = 200.0f, float scale = 1.0f) : ui(ui::Idiom::Tablet, scale) {
        // The image scale is global, not part of the rig. imageScaleBefore_ has already read the
        // previous value here, because member initialisers run before the constructor body.
        ui::setPreferredImageScale(scale);
        // The display ground the recorder screen shows behind the display.
        auto ground = std::make_shared<ui::View>(ui::Rect{{}, ui.window.size()});
        ground->setBackgroundColor(app::DigiColor::backgroundColor());
        // Added before the display, so that it lies behind it.
        ui.add(ground);
        view = std::make_shared<CountingRecView>(ui::Rect{kOrigin.x, kOrigin.y, width + 10.0f, height + 10.0f});
        view->setListener(&reports);
        ui.add(view);
        ui.backend.render(true);
    }
    // Puts the global image scale back, so a rig at scale 2 does not affect the tests that run
    // after it.
    ~Rig() { ui::setPreferredImageScale(imageScaleBefore_); }

    // A point of the view in window points.
    static ui::Point at(float x, float y = 50.0f) { return {kOrigin.x + x, kOrigin.y + y}; }
    // Whether the display drew anything at view point (x, y): its pixel differs from an empty
    // display's (reference, taken by blank()).
    bool ink(float x, float y) const { return !(ui.backend.pixelAt(at(x, y)) == blank_.at(key(x, y))); }
    // Takes the empty display's pixels of the drawing area (every whole point).
    void blank() {
        // Pixels are read from the last rendered picture, so the display must be rendered after
        // its content was emptied and before the loop.
        ui.backend.render(true);
        blank_.clear();
        // Row by row, with x running fastest: key() computes its index from this same order. The
        // whole view is taken, with the 10 points beyond the drawing area.
        for (int y = 0; y < static_cast<int>(view->bounds().size.height); ++y)
            for (int x = 0; x < static_cast<int>(view->bounds().size.width); ++x)
                blank_.push_back(ui.backend.pixelAt(at(static_cast<float>(x), static_cast<float>(y))));
    }
    // Points of the rectangle (view points, whole) with ink.
    int inkIn(int x0, int y0, int x1, int y1) const {
        // The right and bottom edges are excluded: inkIn(2, 2, 388, 45) looks at x 2 to 387 and y
        // 2 to 44.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += ink(static_cast<float>(x), static_cast<float>(y)) ? 1 : 0;
        return n;
    }
    // Renders by itself, so callers need not. A picture that cannot be written fails the test but
    // lets it go on, and the pixels are not compared with any stored picture.
    void snapshot(const std::string& name) {
        std::filesystem::create_directories(ORVO_SCREENS_DIR);
        ui.backend.render(true);
        const std::string path = std::string(ORVO_SCREENS_DIR) + "/RecView-" + name + ".png";
        EXPECT_TRUE(ui.backend.writeSnapshot(path)) << path;
    }

    test::UiHarness ui;
    Reports reports;
    std::shared_ptr<CountingRecView> view;

private:
    // Fractions are cut off: in a view 1010 points wide, (50, 109.9) gives 109 x 1010 + 50 =
    // 110140. x must lie within the view's width, or the index falls into another row.
    size_t key(float x, float y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(view->bounds().size.width) + static_cast<size_t>(x);
    }
    // Empty until blank() has run; ink() before that throws, because it reads with at().
    std::vector<ui::Rgba8> blank_;
    // Must stay a member initialiser: read inside the constructor body after the scale is set, it
    // would hold the rig's own scale.
    float imageScaleBefore_ = ui::preferredImageScale();
};

// A division by zero steps or zero frames per step would surface here as an infinite or NaN
// coordinate.
bool finiteFrame(const ui::LayerPtr& l) {
    const ui::Rect f = l->frame();
    return std::isfinite(f.origin.x) && std::isfinite(f.origin.y) && std::isfinite(f.size.width) &&
           std::isfinite(f.size.height);
}

// ---- the waveform overview

struct OverviewCase {
    const char* name;
    int32_t steps;                   // drawing width in points
    int32_t channels;
    std::vector<float> samples;      // interleaved
    std::vector<float> pairs;        // (minimum, maximum) per step; kEmptyMin/kEmptyMax for none
    // The limits over all steps, not over all samples. The last step ends at frame floor((steps -
    // 1) x frames / steps), so later frames count nowhere: with ten frames in four steps that is
    // frame 7, and the maximum is 7, not 9.
    float min, max;
};

class Overview : public ::testing::TestWithParam<OverviewCase> {};

// The drawing width is the number of steps, one per point. For ten frames in four steps the steps
// end at frames 0, 2, 5 and 7, which gives the pairs (0, 0), (1, 2), (3, 5) and (6, 7).
TEST_P(Overview, EachStepHoldsTheLimitsOfItsFrames) {
    const OverviewCase& c = GetParam();
    Rig rig(static_cast<float>(c.steps), 100.0f);
    // Samples are interleaved, so eight values in two channels are four frames.
    const int64_t frames = static_cast<int64_t>(c.samples.size()) / c.channels;
    rig.view->setWaveData(c.samples.data(), c.channels, frames);
    // Stops the test on a wrong length, because the loop below reads two values for each expected
    // step.
    ASSERT_EQ(rig.view->overviewDataLength(), c.steps);
    EXPECT_FLOAT_EQ(rig.view->framesPerOverviewStep(), static_cast<float>(frames) / static_cast<float>(c.steps));
    // Step i has its minimum at index 2i and its maximum at 2i + 1. The comparison is exact: the
    // overview holds sample values as they are, not computed ones.
    for (size_t i = 0; i < c.pairs.size(); ++i)
        EXPECT_EQ(rig.view->overviewData()[i], c.pairs[i]) << c.name << ": step " << i / 2 << (i % 2 ? " max" : " min");
    EXPECT_EQ(rig.view->overviewMin(), c.min) << c.name;
    EXPECT_EQ(rig.view->overviewMax(), c.max) << c.name;
    EXPECT_TRUE(rig.view->waveMode());
}

// Step i covers the frames after step i - 1's up to frame floor(i x frames / steps).
INSTANTIATE_TEST_SUITE_P(
    Cases, Overview,
    ::testing::Values(
        OverviewCase{"a falling stretch keeps each step's first sample as its maximum", 4, 1,
                     {1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f},
                     {1.0f, 1.0f, 0.75f, 0.875f, 0.5f, 0.625f, 0.25f, 0.375f}, 0.25f, 1.0f},
        OverviewCase{"both channels count for minimum and maximum", 2, 2,
                     {0.5f, -0.25f, 0.125f, -0.75f, 0.25f, 0.0f, 1.0f, -1.0f},
                     {-0.25f, 0.5f, -0.75f, 0.25f}, -0.75f, 0.5f},
        OverviewCase{"ten frames in four steps", 4, 1,
                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                     {0, 0, 1, 2, 3, 5, 6, 7}, 0.0f, 7.0f},
        OverviewCase{"three frames in ten steps leave empty steps", 10, 1,
                     {-0.5f, 0.25f, 0.75f},
                     {-0.5f, -0.5f, kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax, 0.25f, 0.25f,
                      kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax, 0.75f, 0.75f, kEmptyMin, kEmptyMax, kEmptyMin,
                      kEmptyMax},
                     -0.5f, 0.75f}),
    [](const ::testing::TestParamInfo<OverviewCase>& info) { return "Case" + std::to_string(info.index); });

TEST(RecViewWave, ANewTakeReplacesTheOverviewAndDropsTheProgressBar) {
    Rig rig(4.0f, 100.0f);
    rig.view->setRecordProgress(0.5f);
    ASSERT_TRUE(rig.view->recordProgressShown());
    // Eight frames in four steps leave no step empty, so anything that survives the next, shorter
    // take would show as 0.9.
    const std::vector<float> loud(8, 0.9f);
    rig.view->setWaveData(loud.data(), 1, 8);
    EXPECT_FALSE(rig.view->recordProgressShown());
    // Two frames in four steps: steps 0 and 2 hold them, 1 and 3 none, nothing of the old take.
    const std::vector<float> shorter = {0.125f, -0.125f};
    rig.view->setWaveData(shorter.data(), 1, 2);
    EXPECT_EQ(rig.view->overviewData()[0], 0.125f);
    // Index 4 is the minimum of step 2, the first step whose end, floor(2 x 2 / 4) = 1, reaches
    // the second frame.
    EXPECT_EQ(rig.view->overviewData()[4], -0.125f);
    for (int i : {1, 3}) EXPECT_EQ(rig.view->overviewData()[2 * i], kEmptyMin) << i;
    // The overall maximum starts afresh too, else it would still be 0.9.
    EXPECT_EQ(rig.view->overviewMax(), 0.125f);
}

// ---- frames of taps and of the play line

TEST(RecViewPositions, APointStandsForItsFramesAndATapReportsThem) {
    Rig rig;
    // Ten seconds of stereo at 44,100 frames a second; over 1000 points each point stands for 441
    // frames.
    const std::vector<float> take(441000 * 2, 0.0f);
    rig.view->setWaveData(take.data(), 2, 441000);
    EXPECT_FLOAT_EQ(rig.view->framesPerOverviewStep(), 441.0f);
    rig.ui.tap(Rig::at(100.0f));
    ASSERT_EQ(rig.reports.positions.size(), 1u);
    // Point 100 x 441 frames.
    EXPECT_EQ(rig.reports.positions[0], 44100);
    EXPECT_TRUE(rig.reports.loops.empty());

    rig.view->setLinePos(44100);
    // The way back from frames to points: 44100 / 441 = 100.
    EXPECT_EQ(rig.view->linePos(), 100);
    EXPECT_TRUE(rig.view->layer().hasSublayer(rig.view->linePosLayer().get()));
    EXPECT_EQ(rig.view->linePosLayer()->frame().origin.x, 100.0f);
    // A negative position takes the line's layer out of the view instead of parking it somewhere.
    rig.view->setLinePos(-1);
    EXPECT_EQ(rig.view->linePos(), -1);
    EXPECT_FALSE(rig.view->layer().hasSublayer(rig.view->linePosLayer().get()));
}

TEST(RecViewPositions, FramesBeyondThirtyTwoBitsKeepTheirValue) {
    // A piano roll of 27 hours: more frames than an int holds.
    Rig rig;
    PartBuilder take;
    // The first factor is 64 bits wide so that the whole product is: 4,286,520,000 would overflow
    // a 32-bit int.
    const int64_t end = int64_t{44100} * 3600 * 27;
    take.note(60, 0, 1000);
    take.note(62, end - 1000, end);
    rig.view->setSeqData(&take.part);
    // The length runs from the first event, here at 0, to the last one inclusive, plus 33,075
    // frames, which is 0.75 s at 44,100. That makes about 4,286,553 frames a point.
    const double fps = static_cast<double>(end + 1 + 33075) / 1000.0;
    // A relative tolerance, because a float keeps only about seven digits of such a value.
    EXPECT_NEAR(rig.view->framesPerOverviewStep(), fps, fps * 1e-6);
    rig.view->setLinePos(end / 2);
    // end / 2 lies at about 499.996 points because of the added 0.75 s, so a whole-numbered
    // position may come out as 499.
    EXPECT_NEAR(rig.view->linePos(), 500, 1);
    rig.view->showLoopMarkerLeftRight(end / 4, end / 2);
    EXPECT_NEAR(rig.view->loopLeftX(), 250.0f, 0.1f);
    EXPECT_NEAR(rig.view->loopRightX(), 500.0f, 0.1f);
    // Far to the right on purpose: point 500 would still be about 2,143 million frames, just below
    // the 32-bit limit of 2,147 million, while point 900 is about 3,858 million.
    rig.ui.tap(Rig::at(900.0f));
    ASSERT_EQ(rig.reports.positions.size(), 1u);
    EXPECT_NEAR(static_cast<double>(rig.reports.positions[0]), 900.0 * fps, fps);
    EXPECT_GT(rig.reports.positions[0], int64_t{std::numeric_limits<int32_t>::max()});
}

// ---- the loop markers

enum class Drag { None, Left, Right };

struct MarkerCase {
    const char* name;
    float left, right;  // region edges, points
    float touch;        // x of the touch
    Drag drag;
};

class Markers : public ::testing::TestWithParam<MarkerCase> {};

// A marker is grabbed only if it is at most 30 points away and strictly nearer than the other.
// Halfway between markers at 100 and 140 both are 20 away, so neither is taken and the touch
// counts as a tap.
TEST_P(Markers, ATouchGrabsTheNearerMarkerWithinThirtyPointsOrReportsAPosition) {
    const MarkerCase& c = GetParam();
    Rig rig;
    const std::vector<float> take(441000, 0.0f);
    rig.view->setWaveData(take.data(), 1, 441000);
    rig.view->showLoopMarkerLeftRight(static_cast<int64_t>(c.left * 441.0f), static_cast<int64_t>(c.right * 441.0f));
    // The touch distances of a case mean something only if the markers really stand where it says,
    // so the test stops here otherwise.
    ASSERT_FLOAT_EQ(rig.view->loopLeftX(), c.left);
    ASSERT_FLOAT_EQ(rig.view->loopRightX(), c.right);
    // The drag flags live only while the finger is down, so they are read between down and up.
    rig.ui.down(Rig::at(c.touch));
    EXPECT_EQ(rig.view->loopLeftDrag(), c.drag == Drag::Left) << c.name;
    EXPECT_EQ(rig.view->loopRightDrag(), c.drag == Drag::Right) << c.name;
    rig.ui.up(Rig::at(c.touch));
    if (c.drag == Drag::None) {
        ASSERT_EQ(rig.reports.positions.size(), 1u) << c.name;
        // At 441 frames a point, a touch at 140 reports 61,740.
        EXPECT_EQ(rig.reports.positions[0], static_cast<int64_t>(c.touch * 441.0f)) << c.name;
    } else {
        EXPECT_TRUE(rig.reports.positions.empty()) << c.name << ": a grab is no tap";
    }
    EXPECT_FALSE(rig.view->loopLeftDrag() || rig.view->loopRightDrag());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Markers,
    ::testing::Values(MarkerCase{"20 from the left, 200 from the right", 100.0f, 320.0f, 120.0f, Drag::Left},
                      MarkerCase{"20 from the right, 200 from the left", 100.0f, 320.0f, 300.0f, Drag::Right},
                      MarkerCase{"exactly 30 from the left", 100.0f, 320.0f, 70.0f, Drag::Left},
                      MarkerCase{"40 from both", 100.0f, 180.0f, 140.0f, Drag::None},
                      MarkerCase{"equally near both", 100.0f, 140.0f, 120.0f, Drag::None},
                      MarkerCase{"31 outside the right", 100.0f, 320.0f, 351.0f, Drag::None}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return "Case" + std::to_string(info.index); });

TEST(RecViewMarkers, DragsStopAtTheViewAndTenPointsFromTheOtherMarkerAndReportFrames) {
    Rig rig;
    const std::vector<float> take(441000, 0.0f);
    rig.view->setWaveData(take.data(), 1, 441000);
    rig.view->showLoopMarkerLeftRight(100 * 441, 300 * 441);
    // Draws the new take first, so that the count read next already includes it.
    rig.ui.backend.render();
    const int drawsBefore = rig.view->draws;

    // The left marker: past the view's left edge, then onto the right marker.
    rig.ui.down(Rig::at(105.0f));
    rig.ui.move(Rig::at(-40.0f));
    EXPECT_EQ(rig.view->loopLeftX(), 0.0f);
    rig.ui.move(Rig::at(400.0f));
    // The right marker stands at 300 and the left one may come no nearer than 10 points: 300 - 10
    // = 290.
    EXPECT_EQ(rig.view->loopLeftX(), 290.0f);
    rig.ui.move(Rig::at(150.5f));
    rig.ui.up(Rig::at(150.5f));
    // The marker takes the finger's own x. The 5 points between the touch at 105 and the marker at
    // 100 are not carried along.
    EXPECT_EQ(rig.view->loopLeftX(), 150.5f);
    EXPECT_EQ(rig.view->leftLoopLayer()->frame().origin.x, 150.5f);
    EXPECT_EQ(rig.view->loopLayer()->frame().origin.x, 150.5f);
    // The loop layer spans the region between the markers: 300 - 150.5 = 149.5.
    EXPECT_EQ(rig.view->loopLayer()->frame().size.width, 149.5f);

    // The right marker: past the drawing width, then onto the left marker.
    rig.ui.down(Rig::at(295.0f));
    rig.ui.move(Rig::at(1008.0f));
    // The limit is the drawing width of 1000, not the view's width of 1010, so the right marker
    // stops short of a finger at 1008.
    EXPECT_EQ(rig.view->loopRightX(), 1000.0f);
    // The right marker's layer lies to the left of its edge, 10 points back, while the left
    // marker's layer starts at its edge.
    EXPECT_EQ(rig.view->rightLoopLayer()->frame().origin.x, 990.0f);
    rig.ui.move(Rig::at(20.0f));
    // The same 10-point gap from the other side: 150.5 + 10.
    EXPECT_EQ(rig.view->loopRightX(), 160.5f);
    rig.ui.up(Rig::at(20.0f));

    // One report for each of the five moves; pressing and lifting add none. Half frames are cut
    // off: 150.5 x 441 = 66,370.5 becomes 66,370, and 160.5 x 441 = 70,780.5 becomes 70,780.
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {0, 300 * 441}, {290 * 441, 300 * 441}, {66370, 300 * 441}, {66370, 441000}, {66370, 70780}};
    EXPECT_EQ(rig.reports.loops, expected);
    EXPECT_TRUE(rig.reports.positions.empty());
    rig.ui.backend.render();
    EXPECT_EQ(rig.view->draws, drawsBefore) << "the markers are layers: the take is not drawn again";
}

TEST(RecViewMarkers, HiddenMarkersAreNotGrabbed) {
    Rig rig;
    const std::vector<float> take(441000, 0.0f);
    rig.view->setWaveData(take.data(), 1, 441000);
    rig.view->showLoopMarkerLeftRight(100 * 441, 300 * 441);
    rig.view->hideLoopMarker();
    EXPECT_FALSE(rig.view->loopShown());
    // Exactly where the left marker stood before it was hidden, a touch that would otherwise grab
    // it.
    rig.ui.down(Rig::at(100.0f));
    rig.ui.move(Rig::at(50.0f));
    rig.ui.up(Rig::at(50.0f));
    EXPECT_TRUE(rig.reports.loops.empty());
    // The whole gesture counts as one tap and reports the point where the finger ended, not the
    // one where it came down.
    EXPECT_EQ(rig.reports.positions, std::vector<int64_t>{50 * 441});
}

// ---- the piano roll

TEST(RecViewPianoRoll, RowsCentreFewKeysInTwentyAndFitMany) {
    struct Case {
        int32_t low, high, rows, top;
    };
    // There are at least 20 rows. Spare rows are shared above and below, with the odd one below:
    // 60 to 64 are 5 keys, so 15 rows are spare, 7 go above, and the top key is 64 + 7 = 71. From
    // 20 keys on, the highest key is the top row.
    for (const Case& c : {Case{60, 64, 20, 71}, Case{30, 90, 61, 90}, Case{60, 60, 20, 69}, Case{60, 78, 20, 78},
                          Case{60, 79, 20, 79}, Case{0, 127, 128, 127}}) {
        const RecView::PianoRows r = RecView::pianoRows(c.low, c.high);
        EXPECT_EQ(r.rows, c.rows) << c.low << ".." << c.high;
        EXPECT_EQ(r.topKey, c.top) << c.low << ".." << c.high;
    }
}

TEST(RecViewPianoRoll, ABarLiesInItsKeysRowAtItsTimeAndAHeldKeyDrawsNone) {
    Rig rig(1000.0f, 200.0f);
    // The reference must be an empty piano roll: an empty waveform shows a middle line, and its
    // pixels would then count as ink here.
    rig.view->setSeqData(nullptr);
    rig.blank();
    // Keys 60..64: 20 rows of 198 / 20 points, key 71 on top; the first event at 10,000 frames.
    PartBuilder take;
    take.note(60, 10000, 20000);
    take.note(64, 30000, 40000);
    // No key off follows, so the bar would have no end. The later note on the same key starts at x
    // 660, clear of the stretch checked from 400 to 430.
    take.keyOn(62, 50000);
    take.note(62, 76000, 76924);  // the last event: 76,924 - 10,000 + 1 + 0.75 s = 100,000 frames
    rig.view->setSeqData(&take.part);
    EXPECT_FALSE(rig.view->waveMode());
    ASSERT_FLOAT_EQ(rig.view->framesPerOverviewStep(), 100.0f);
    rig.ui.backend.render(true);
    // A key's row is counted down from the top key: key 60 is row 71 - 60 = 11, from y 108.9, and
    // key 64 is row 7, from y 69.3. One more point down lands inside the bar.
    const float row = 198.0f / 20.0f;
    // Key 60 from x 0 to 100, row 11; key 64 from x 200 to 300, row 7.
    EXPECT_TRUE(rig.ink(50.0f, row * 11.0f + 1.0f));
    EXPECT_TRUE(rig.ink(250.0f, row * 7.0f + 1.0f));
    EXPECT_FALSE(rig.ink(250.0f, row * 11.0f + 1.0f));
    EXPECT_FALSE(rig.ink(50.0f, row * 7.0f + 1.0f));
    // The held key 62 (row 9) from x 400 draws nothing.
    EXPECT_EQ(rig.inkIn(400, static_cast<int>(row * 9.0f) - 1, 430, static_cast<int>(row * 9.0f) + 4), 0);
    rig.snapshot("PianoRoll");
}

TEST(RecViewPianoRoll, TheFirstEventCountsForTheKeyRange) {
    Rig rig(1000.0f, 200.0f);
    rig.view->setSeqData(nullptr);
    rig.blank();
    // Keys 40 (first) and 80: 41 rows, key 80 on top; key 40 in the bottom row.
    PartBuilder take;
    take.note(40, 0, 20000);
    take.note(80, 20000, 40000);
    rig.view->setSeqData(&take.part);
    rig.ui.backend.render(true);
    const float row = 198.0f / 41.0f;
    // The second note starts where the first ends, at this x, so half of it and one and a half
    // times it are the middles of the two bars.
    const float x = 20000.0f / rig.view->framesPerOverviewStep();
    EXPECT_TRUE(rig.ink(x / 2.0f, row * 40.0f + 1.0f));
    EXPECT_TRUE(rig.ink(x * 1.5f, 1.0f));
}

// ---- takes without content

TEST(RecViewEmpty, TakesWithoutContentDrawWithoutNaNAndHaveNoPositions) {
    struct Case {
        const char* name;
        std::function<void(RecView&, PartBuilder&)> load;
        bool positions;   // taps, the play line and the markers work
        bool middleLine;  // the middle line is all there is
    };
    const std::vector<float> silent(44100 * 2, 0.0f);
    // Sixteen values are eight stereo frames: the take has a length, hence positions, but no
    // sample that could be drawn.
    const std::vector<float> nan(16, std::numeric_limits<float>::quiet_NaN());
    const Case cases[] = {
        {"Silent", [&](RecView& v, PartBuilder&) { v.setWaveData(silent.data(), 2, 44100); }, true, true},
        {"NoFrames", [&](RecView& v, PartBuilder&) { v.setWaveData(silent.data(), 2, 0); }, false, true},
        {"NoSamples", [](RecView& v, PartBuilder&) { v.setWaveData(nullptr, 2, 44100); }, false, true},
        {"NotANumber", [&](RecView& v, PartBuilder&) { v.setWaveData(nan.data(), 2, 8); }, true, true},
        {"NoPart", [](RecView& v, PartBuilder&) { v.setSeqData(nullptr); }, false, false},
        {"EmptyPart", [](RecView& v, PartBuilder& b) { v.setSeqData(&b.part); }, false, false},
        {"ControllersOnly",
         [](RecView& v, PartBuilder& b) {
             // Events without notes still give the take a length, so positions work although there
             // is no bar to draw.
             b.controller(1, 0.5f, 100);
             b.controller(7, 0.25f, 9000);
             v.setSeqData(&b.part);
         },
         true, false},
        {"OneKeyOn",
         [](RecView& v, PartBuilder& b) {
             // This single event is both the first and the last, yet the take must not come out
             // with a length of zero.
             b.keyOn(60, 500);
             v.setSeqData(&b.part);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(400.0f, 100.0f);
        // An empty piano roll as the reference, so that the waveform's middle line counts as ink
        // below.
        rig.view->setSeqData(nullptr);
        rig.blank();
        // Outside the load function, because the display is given the address of its part: it has
        // to stay valid for the renders further down.
        PartBuilder part;
        c.load(*rig.view, part);
        EXPECT_TRUE(std::isfinite(rig.view->framesPerOverviewStep()));
        // Set in every case, also where there are no positions: the display must then refuse them
        // rather than divide by zero.
        rig.view->setLinePos(1000);
        rig.view->showLoopMarkerLeftRight(0, 2000);
        for (const ui::LayerPtr& l : {rig.view->linePosLayer(), rig.view->loopLayer(), rig.view->leftLoopLayer(),
                                      rig.view->rightLoopLayer()})
            EXPECT_TRUE(finiteFrame(l));
        EXPECT_TRUE(std::isfinite(rig.view->loopLeftX()) && std::isfinite(rig.view->loopRightX()));
        EXPECT_EQ(rig.view->linePos() >= 0, c.positions);
        EXPECT_EQ(rig.view->loopShown(), c.positions);
        // Markers and play line are taken away before the pixels are checked, so that only the
        // content itself can leave ink.
        rig.view->hideLoopMarker();
        rig.view->setLinePos(-1);
        rig.ui.backend.render(true);
        // Nothing but the middle line (waveform) or nothing at all (piano roll) above and below it.
        EXPECT_EQ(rig.inkIn(2, 2, 388, 45), 0);
        EXPECT_EQ(rig.inkIn(2, 62, 388, 88), 0);
        // The strip is 360 points wide and 3 high; more than 300 inked points can only be a line,
        // not a few stray pixels.
        EXPECT_EQ(rig.inkIn(20, 49, 380, 52) > 300, c.middleLine);
        rig.ui.tap(Rig::at(200.0f));
        EXPECT_EQ(rig.reports.positions.size(), c.positions ? 1u : 0u);
        // Set again for the picture, which shows the play line in the cases that have positions.
        rig.view->setLinePos(1000);
        rig.snapshot(std::string("Empty-") + c.name);
    }
}

TEST(RecViewEmpty, AViewNarrowerThanItsInsetHasNoSteps) {
    Rig rig(-4.0f, 100.0f);  // 6 points wide
    EXPECT_EQ(rig.view->overviewDataLength(), 0);
    const std::vector<float> take(1000, 0.5f);
    rig.view->setWaveData(take.data(), 1, 1000);
    // Zero stands for no scale at all, in place of a division by zero steps.
    EXPECT_EQ(rig.view->framesPerOverviewStep(), 0.0f);
    PartBuilder part;
    part.note(60, 0, 100);
    rig.view->setSeqData(&part.part);
    EXPECT_EQ(rig.view->framesPerOverviewStep(), 0.0f);
    rig.view->setLinePos(10);
    // Without a scale a frame has no point, so the line counts as hidden.
    EXPECT_EQ(rig.view->linePos(), -1);
    rig.view->setRecordProgress(0.5f);
    // A width derived from the drawing width would be negative here.
    EXPECT_GE(rig.view->recLayer()->frame().size.width, 0.0f);
    rig.ui.backend.render(true);
    rig.ui.tap(Rig::at(2.0f));
    EXPECT_TRUE(rig.reports.positions.empty());
}

// ---- layers: the progress bar, the play line

TEST(RecViewLayers, PlayLineStepsAndProgressMoveOnlyTheirLayers) {
    Rig rig;
    const std::vector<float> take = test::interleaved(441000, 2, [](int64_t f, int32_t c) {
        return std::sin(static_cast<float>(f) * 0.001f) * (c == 0 ? 0.8f : 0.4f);
    });
    rig.view->setWaveData(take.data(), 2, 441000);
    rig.ui.backend.render();
    const int draws = rig.view->draws;
    // A hundred steps of 4,410 frames, 10 points each.
    for (int64_t f = 0; f < 441000; f += 4410) {
        rig.view->setLinePos(f);
        rig.ui.backend.render();
    }
    EXPECT_EQ(rig.view->draws, draws);

    rig.view->setRecordProgress(0.0f);
    rig.ui.backend.render();
    // Only the first progress value costs a redraw; the later ones just widen the layer.
    EXPECT_EQ(rig.view->draws, draws + 1) << "the bar's outline is drawn when the bar appears";
    for (int i = 1; i <= 10; ++i) {
        rig.view->setRecordProgress(static_cast<float>(i) / 10.0f);
        rig.ui.backend.render();
    }
    EXPECT_EQ(rig.view->draws, draws + 1);
    // A full bar is 970 points long on a drawing width of 1000.
    EXPECT_NEAR(rig.view->recLayer()->frame().size.width, 970.0f, 0.01f);
    rig.snapshot("Recording");
}

// ---- pictures

TEST(RecViewPictures, WaveformWithLoopAndPlayLineAtBothScales) {
    for (float scale : {1.0f, 2.0f}) {
        // Made anew for each scale; its end restores the global image scale before the next pass.
        Rig rig(700.0f, 150.0f, scale);
        // Four plucked notes of a bass line, the right channel a little quieter.
        const std::vector<float> take = test::interleaved(220500, 2, [](int64_t f, int32_t c) {
            // 55,125 frames are 1.25 s, so 220,500 frames hold four notes. They alternate between
            // 110 and 165 Hz, and each fades to about 2 percent before the next begins.
            const int64_t note = f / 55125;
            const float t = static_cast<float>(f % 55125) / 44100.0f;
            const float hz = 110.0f * (note % 2 == 0 ? 1.0f : 1.5f);
            return std::exp(-t * 3.0f) * std::sin(t * 2.0f * 3.14159f * hz) * (c == 0 ? 0.9f : 0.6f);
        });
        rig.view->setWaveData(take.data(), 2, 220500);
        // 220,500 frames over 700 points are 315 a point: the loop runs from 100 to 500 and the
        // play line below stands at 300.
        rig.view->showLoopMarkerLeftRight(31500, 157500);
        rig.view->setLinePos(94500);
        rig.snapshot(scale == 1.0f ? "Wave" : "Wave@2x");
    }
}

}  // namespace
}  // namespace orvo::library
