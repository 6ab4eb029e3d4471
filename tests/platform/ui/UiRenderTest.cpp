// Rendering of the toolkit: repaint regions, layers (transforms, order, contents), clipping,
// shadows, letterboxing and images by name with their @2x variants.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "support/PlatformTestSupport.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

// Pixels are compared exactly, alpha included, so these are the byte forms of the 0 to 1 colours
// passed to Color::rgb.
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kGreen{0, 255, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr Rgba8 kBlack{0, 0, 0, 255};

// Fills its bounds with a colour that the test may change behind the window's back.
class PaintView : public View {
public:
    PaintView(const Rect& frame, Color c) : View(frame), color(c) {}
    // Counts its calls and keeps the last dirty rectangle, so a test can tell whether the view was
    // asked to draw, and for which part, separately from what the screen shows.
    void draw(DrawContext& ctx, const Rect& dirty) override {
        ++draws;
        lastDirty = dirty;
        ctx.setFillColor(color);
        ctx.fillRect(bounds().insetBy(-50, -50));  // overreaches: drawing stays inside the bounds
    }
    // A plain field that requests no repaint when written. Tests use this to tell pixels drawn
    // anew from pixels that were merely kept.
    Color color;
    int draws = 0;
    Rect lastDirty;
};

// Runs on a phone window at the scale given by the parameter. pixelAt takes points, so the same
// expectations hold at every scale. The constructor draws a white view over the whole window, and
// any other colour therefore comes from the test itself.
class RenderTest : public ::testing::TestWithParam<float> {
protected:
    RenderTest() : window(Idiom::Phone), screen(GetParam()) {
        back = std::make_shared<PaintView>(Rect{0, 0, 480, 320}, Color::white());
        window.addSubview(back);
        screen.attach(window);
        screen.render(true);
    }
    Window window;
    HeadlessBackend screen;
    std::shared_ptr<PaintView> back;
};

TEST_P(RenderTest, OnlyTheDirtyPartIsRepainted) {
    auto box = std::make_shared<PaintView>(Rect{100, 100, 50, 50}, Color::rgb(1, 0, 0));
    back->addSubview(box);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{120, 120}), kRed);
    EXPECT_EQ(screen.pixelAt(Point{99, 120}), kWhite);  // the overreaching fill was clipped
    EXPECT_FALSE(window.needsRedraw());

    box->color = Color::rgb(0, 0, 1);  // not yet asked to repaint
    // Given in the box's own coordinates. With the box at (100, 100) the window records (100, 100,
    // 10, 10), and at scale 2 render() reports (200, 200, 20, 20) in pixels.
    box->setNeedsDisplay(Rect{0, 0, 10, 10});
    // An assertion rather than an expectation, because the next line reads element 0.
    ASSERT_EQ(window.dirtyRegion().rects().size(), 1u);
    EXPECT_EQ(window.dirtyRegion().rects()[0], (Rect{100, 100, 10, 10}));
    const std::vector<Rect> changed = screen.render();
    ASSERT_EQ(changed.size(), 1u);
    const float s = GetParam();
    EXPECT_EQ(changed[0], (Rect{100 * s, 100 * s, 10 * s, 10 * s}));
    // draw() receives the rectangle converted back into the view's own space.
    EXPECT_EQ(box->lastDirty, (Rect{0, 0, 10, 10}));
    EXPECT_EQ(screen.pixelAt(Point{105, 105}), kBlue);
    EXPECT_EQ(screen.pixelAt(Point{120, 120}), kRed);  // outside the request: untouched

    // Nothing dirty: nothing drawn.
    const int draws = box->draws;
    // Without the force argument, a clean window returns an empty list and calls no draw().
    EXPECT_TRUE(screen.render().empty());
    EXPECT_EQ(box->draws, draws);
}

TEST_P(RenderTest, ChangesOfTheTreeRepaintWhereTheViewWasAndIs) {
    auto box = std::make_shared<PaintView>(Rect{10, 10, 20, 20}, Color::rgb(1, 0, 0));
    back->addSubview(box);
    screen.render();
    // Dirties two places: the old one, where white must return, and the new one, where red must
    // appear.
    box->setFrame(Rect{200, 10, 20, 20});
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{15, 15}), kWhite);
    EXPECT_EQ(screen.pixelAt(Point{205, 15}), kRed);
    box->setHidden(true);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{205, 15}), kWhite);
    // Shown and rendered once more so that the box is on screen again; removing a hidden box would
    // leave white whether or not the removal caused a repaint.
    box->setHidden(false);
    screen.render();
    box->removeFromSuperview();
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{205, 15}), kWhite);
}

// The window can compose a view from the pixels of its last drawing. Uncovering it therefore
// repaints the screen without calling draw(), which the unchanged count proves.
TEST_P(RenderTest, KeptPixelsComeBackWithoutDrawingAgain) {
    auto below = std::make_shared<PaintView>(Rect{100, 100, 50, 50}, Color::rgb(1, 0, 0));
    auto cover = std::make_shared<PaintView>(Rect{90, 90, 30, 30}, Color::rgb(0, 0, 1));
    back->addSubview(below);
    back->addSubview(cover);
    screen.render();
    const int draws = below->draws;
    cover->setFrame(Rect{300, 200, 30, 30});  // uncovers part of below
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{105, 105}), kRed);
    EXPECT_EQ(below->draws, draws);
    // A new size draws anew.
    below->setFrame(Rect{100, 100, 60, 50});
    screen.render();
    EXPECT_EQ(below->draws, draws + 1);
    EXPECT_EQ(screen.pixelAt(Point{155, 105}), kRed);
}

// A view that keeps no pixels draws the uncovered part again, and only that part.
TEST_P(RenderTest, AViewWithoutKeptPixelsDrawsWhatIsRepainted) {
    auto below = std::make_shared<PaintView>(Rect{100, 100, 50, 50}, Color::rgb(1, 0, 0));
    auto cover = std::make_shared<PaintView>(Rect{90, 90, 30, 30}, Color::rgb(0, 0, 1));
    // Set before the first render, so no pixels of this view are kept from the start.
    below->setKeepsDrawing(false);
    back->addSubview(below);
    back->addSubview(cover);
    screen.render();
    const int draws = below->draws;
    below->color = Color::rgb(0, 1, 0);  // shows where it drew again
    cover->setFrame(Rect{300, 200, 30, 30});
    screen.render();
    EXPECT_EQ(below->draws, draws + 1);
    // The uncovered corner (the window rounds it out a little), not the whole view.
    EXPECT_TRUE(below->lastDirty.contains(Rect{0, 0, 20, 20}));
    // The cover spanned 90 to 120 and this view starts at 100, so the uncovered part is 20 points
    // wide. The limit of 25 leaves room for rounding, yet is far below the full width of 50.
    EXPECT_LT(below->lastDirty.width(), 25.0f);
    EXPECT_EQ(screen.pixelAt(Point{105, 105}), kGreen);
    EXPECT_EQ(screen.pixelAt(Point{140, 140}), kRed);  // not repainted: the window's pixels stay
}

TEST_P(RenderTest, ATranslucentRedrawOfAnOpaqueScreenShowsTheWindowBelow) {
    screen.render(true);  // back is opaque white now, the window below it is black
    // Half of 255 is about 128 in red over the black window. Had the old white stayed underneath,
    // green would also come out near 128, which is why the test checks that it is almost 0.
    back->color = Color::rgb(1, 0, 0, 0.5f);
    back->setNeedsDisplay();
    screen.render(true);
    const Rgba8 p = screen.pixelAt(Point{240, 160});
    EXPECT_NEAR(p.r, 128, 2);  // half red over black, not over the old white
    EXPECT_LT(p.g, 3);
}

TEST_P(RenderTest, ScrolledViewShowsTheDrawingAtItsBoundsOrigin) {
    struct Marked : View {
        using View::View;
        void draw(DrawContext& ctx, const Rect&) override {
            ctx.setFillColor(Color::rgb(0, 0, 1));
            ctx.fillRect(Rect{0, 50, 10, 10});  // own space
        }
    };
    auto view = std::make_shared<Marked>(Rect{100, 100, 100, 100});
    back->addSubview(view);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{105, 155}), kBlue);
    // A point's place is the frame's origin plus its own position minus the bounds origin. The
    // mark at own y = 50 first appears at 100 + 50 = 150, and after this call at 100 + 50 - 50 =
    // 100.
    view->setBoundsOrigin(Point{0, 50});
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{105, 105}), kBlue);
    EXPECT_EQ(screen.pixelAt(Point{105, 155}), kWhite);
}

TEST_P(RenderTest, ClearingInDrawShowsTheViewsBelow) {
    struct Holed : View {
        using View::View;
        void draw(DrawContext& ctx, const Rect&) override {
            ctx.setFillColor(Color::rgb(0, 0, 1));
            ctx.fillRect(bounds());
            ctx.clearRect(Rect{10, 10, 20, 20});
        }
    };
    // Green tells the two possible results apart: a hole cut through everything would show this
    // colour, a hole in the one view shows the white view behind it.
    window.setBackgroundColor(Color::rgb(0, 1, 0));
    back->addSubview(std::make_shared<Holed>(Rect{100, 100, 50, 50}));
    screen.render(true);
    EXPECT_EQ(screen.pixelAt(Point{105, 105}), kBlue);
    EXPECT_EQ(screen.pixelAt(Point{115, 115}), kWhite);  // the white view below, not the window
}

TEST_P(RenderTest, LayersTurnAboutTheirAnchorAndStackInOrder) {
    auto bar = Layer::make();
    bar->setContents(Image::solid(8, 10, Color::rgb(1, 0, 0)));  // stretched over 40 x 10
    // The bar covers x 80 to 120 and y 95 to 105. A quarter turn about the centre swaps the
    // extents to x 95 to 105 and y 80 to 120, so (85, 100) leaves the bar while (100, 85) and
    // (100, 115) enter it.
    bar->setFrame(Rect{80, 95, 40, 10});                           // centre (100, 100)
    back->layer().addSublayer(bar);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{85, 100}), kRed);
    EXPECT_EQ(screen.pixelAt(Point{100, 85}), kWhite);

    bar->setTransform(AffineTransform::identity().rotated(static_cast<float>(M_PI / 2)));
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{85, 100}), kWhite);  // the old place was repainted
    EXPECT_EQ(screen.pixelAt(Point{100, 85}), kRed);
    EXPECT_EQ(screen.pixelAt(Point{100, 115}), kRed);

    // About the top-left corner instead: a clockwise quarter turn hangs the bar down from there.
    bar->setTransform(AffineTransform::identity());
    // With the anchor in the corner, the position set next places that corner at (100, 100). As y
    // grows downwards, the positive quarter turn sends the 40-point length down, covering x 90 to
    // 100 and y 100 to 140. The point (95, 130) is inside; (120, 100), where the unturned bar
    // would lie, is not.
    bar->setAnchorPoint(Point{0, 0});
    bar->setPosition(Point{100, 100});
    bar->setTransform(AffineTransform::rotation(static_cast<float>(M_PI / 2)));
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{95, 130}), kRed);
    EXPECT_EQ(screen.pixelAt(Point{120, 100}), kWhite);

    // Order: a later sublayer covers an earlier one; adding the earlier again puts it on top.
    auto a = Layer::make(), b = Layer::make();
    a->setBackgroundColor(Color::rgb(0, 1, 0));
    b->setBackgroundColor(Color::rgb(0, 0, 1));
    // The two squares overlap from (320, 120) to (340, 140), so the pixel at (330, 130) tells
    // which one is on top.
    a->setFrame(Rect{300, 100, 40, 40});
    b->setFrame(Rect{320, 120, 40, 40});
    back->layer().addSublayer(a);
    back->layer().addSublayer(b);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{330, 130}), kBlue);
    // Adding a layer that is already a sublayer moves it to the end instead of listing it twice,
    // so the count below stays at three: the bar, b and a.
    back->layer().addSublayer(a);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{330, 130}), kGreen);
    EXPECT_EQ(back->layer().sublayers().size(), 3u);
    a->setHidden(true);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{330, 130}), kBlue);
    EXPECT_EQ(screen.pixelAt(Point{305, 105}), kWhite);
    // Replacing a sublayer takes its place in the order.
    auto c = Layer::make();
    c->setBackgroundColor(Color::rgb(1, 0, 0));
    c->setFrame(Rect{300, 100, 40, 40});
    // The order is now bar, c, a, and a is still hidden, so c shows at (330, 130). The point (350,
    // 150) was covered by b alone and turns white once b is detached.
    back->layer().replaceSublayer(b.get(), c);
    screen.render();
    EXPECT_EQ(b->superlayer(), nullptr);
    EXPECT_EQ(screen.pixelAt(Point{330, 130}), kRed);
    EXPECT_EQ(screen.pixelAt(Point{350, 150}), kWhite);
}

TEST_P(RenderTest, LayerShowsAPartOfItsImageStretched) {
    // Left half red, right half green.
    auto image = Image::drawn(Size{2, 1}, 1.0f, [](DrawContext& ctx) {
        ctx.setFillColor(Color::rgb(1, 0, 0));
        ctx.fillRect(Rect{0, 0, 1, 1});
        ctx.setFillColor(Color::rgb(0, 1, 0));
        ctx.fillRect(Rect{1, 0, 1, 1});
    });
    auto layer = Layer::make();
    layer->setContents(image);
    // The two-pixel image is stretched over x 10 to 110, which puts the border between red and
    // green at x = 60.
    layer->setFrame(Rect{10, 10, 100, 40});
    back->layer().addSublayer(layer);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{20, 30}), kRed);
    EXPECT_EQ(screen.pixelAt(Point{100, 30}), kGreen);
    // The rectangle is in fractions of the image, not in pixels: from one half with a width of one
    // half selects the green side, which then fills the whole layer.
    layer->setContentsRect(Rect{0.5f, 0, 0.5f, 1});
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{60, 30}), kGreen);
    EXPECT_EQ(screen.pixelAt(Point{100, 30}), kGreen);
}

// Shrunk far below half size, every source pixel counts: a one-pixel checkerboard becomes an
// even grey (point sampling would show black or white), and halves stay apart.
TEST_P(RenderTest, AStronglyShrunkImageAveragesAllItsPixels) {
    auto image = Image::drawn(Size{64, 64}, 1.0f, [](DrawContext& ctx) {
        ctx.setFillColor(Color::white());
        ctx.fillRect(Rect{0, 0, 64, 64});
        ctx.setFillColor(Color::black());
        // Starts at x = 0 on even rows and x = 1 on odd ones, blackening every other pixel of the
        // left half. The right half is filled solid black afterwards.
        for (int y = 0; y < 64; ++y)
            for (int x = (y & 1); x < 32; x += 2) ctx.fillRect(Rect{float(x), float(y), 1, 1});
        ctx.fillRect(Rect{32, 0, 32, 64});
    });
    auto layer = Layer::make();
    layer->setContents(image);
    // Shrinks 64 pixels to 8 points, so one screen pixel stands for 8 x 8 source pixels at scale 1
    // and 4 x 4 at scale 2. The border between the halves falls at x = 14.
    layer->setFrame(Rect{10, 10, 8, 8});
    back->layer().addSublayer(layer);
    screen.render();
    for (Point p : {Point{11, 11}, Point{12.5f, 16}, Point{11, 17}}) {
        const Rgba8 grey = screen.pixelAt(p);
        EXPECT_NEAR(grey.r, 128, 12) << p.x << "," << p.y;
        EXPECT_NEAR(grey.g, 128, 12);
    }
    // This point is in the solid half, so exact black shows that no white leaked across from the
    // checkerboard.
    EXPECT_EQ(screen.pixelAt(Point{17, 14}), kBlack);
}

TEST_P(RenderTest, DelegateDrawsTheLayerAgainWhenAsked) {
    struct Painter : LayerDelegate {
        Color color = Color::rgb(1, 0, 0);
        int calls = 0;
        void drawLayer(Layer& layer, DrawContext& ctx) override {
            ++calls;
            ctx.setFillColor(color);
            ctx.fillRect(layer.bounds());
        }
    } painter;
    auto layer = Layer::make();
    layer->setFrame(Rect{10, 10, 30, 30});
    layer->setDelegate(&painter);
    back->layer().addSublayer(layer);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{20, 20}), kRed);
    painter.color = Color::rgb(0, 0, 1);
    // The delegate's new colour is invisible to the layer, so the layer has to be told to call
    // drawLayer again.
    layer->setNeedsDisplay();
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{20, 20}), kBlue);
    // The painter is a local, while the fixture's view tree outlives this function. Detaching the
    // layer keeps the tree from holding one whose delegate is gone.
    layer->removeFromSuperlayer();
}

TEST_P(RenderTest, ClippingViewsHideWhatReachesBeyondThem) {
    auto clip = std::make_shared<View>(Rect{50, 50, 40, 40});
    // In window terms this covers 70 to 110, while its parent ends at 90. The point (100, 100) is
    // thus inside the child only, and (85, 85) is inside both.
    auto inner = std::make_shared<PaintView>(Rect{20, 20, 40, 40}, Color::rgb(0, 0, 1));
    clip->addSubview(inner);
    back->addSubview(clip);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{100, 100}), kBlue);  // beyond the parent, not clipped
    clip->setClipsToBounds(true);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{100, 100}), kWhite);
    EXPECT_EQ(screen.pixelAt(Point{85, 85}), kBlue);
}

TEST_P(RenderTest, ShadowFallsBehindAtItsOffsetAndBlurSpreadsIt) {
    struct ShadowView : View {
        using View::View;
        float blur = 0.0f;
        void draw(DrawContext& ctx, const Rect&) override {
            ctx.setShadow(Size{4, 4}, blur, Color::black());
            ctx.setFillColor(Color::rgb(1, 0, 0));
            // In window terms the square covers 110 to 130 and its shadow, moved by 4, covers 114
            // to 134. Without blur, 132 is fully black and 136 untouched.
            ctx.fillRect(Rect{10, 10, 20, 20});
        }
    };
    auto view = std::make_shared<ShadowView>(Rect{100, 100, 60, 60});
    back->addSubview(view);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{120, 120}), kRed);
    EXPECT_EQ(screen.pixelAt(Point{132, 132}), kBlack);   // shadow beyond the shape's corner
    EXPECT_EQ(screen.pixelAt(Point{136, 136}), kWhite);   // beyond the shadow
    view->blur = 4.0f;
    view->setNeedsDisplay();
    screen.render();
    // One point beyond the sharp shadow's edge at 134, where only blur can darken the white. The
    // wide limits ask for something between black and white, without fixing the shape of the
    // falloff.
    const Rgba8 soft = screen.pixelAt(Point{135, 125});
    EXPECT_GT(soft.r, 20);  // partly dark: the blurred edge
    EXPECT_LT(soft.r, 235);
}

TEST_P(RenderTest, ValuesOutsideTheirRangeAreLimitedNotDrawnAsGarbage) {
    struct Wild : View {
        using View::View;
        void draw(DrawContext& ctx, const Rect&) override {
            // Expecting pure green below means that the NaN red and the negative blue both end as
            // 0 and the green of 2.0 as 1.
            ctx.setFillColor(Color{std::nanf(""), 2.0f, -1.0f, 1.0f});
            ctx.fillRect(bounds());
            // From here on the calls carry NaN, infinity or a negative font size. They must return
            // normally and leave the sampled pixel green.
            ctx.setLineWidth(std::nanf(""));
            ctx.strokeLine(Point{0, 0}, Point{std::numeric_limits<float>::infinity(), 5});
            ctx.fillRect(Rect{std::nanf(""), 0, 5, 5});
            ctx.drawText("x", Point{std::nanf(""), 5}, Font::named("Arial", -3));
            ctx.restore();  // one too many: ignored
        }
    };
    back->addSubview(std::make_shared<Wild>(Rect{10, 10, 20, 20}));
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{15, 15}), kGreen);
}

// Runs each RenderTest case twice, at one and at two pixels per point.
INSTANTIATE_TEST_SUITE_P(Scales, RenderTest, ::testing::Values(1.0f, 2.0f));

TEST(Viewport, LetterboxKeepsTheAspectAndCentresThePicture) {
    // The height is the tighter limit: 720 / 768 = 0.9375, against 1280 / 1024 = 1.25 for the
    // width. The picture becomes 1024 x 0.9375 = 960 pixels wide, and the remaining 320 are split
    // into two bars of 160.
    const Viewport vp = Viewport::fit(logicalSize(Idiom::Tablet), 1280, 720);
    EXPECT_FLOAT_EQ(vp.scale, 720.0f / 768.0f);
    EXPECT_FLOAT_EQ(vp.offsetX, 160.0f);
    EXPECT_FLOAT_EQ(vp.offsetY, 0.0f);
    EXPECT_EQ(vp.toLogical(Point{160, 0}), (Point{0, 0}));

    Window window(Idiom::Tablet);
    window.addSubview(std::make_shared<PaintView>(Rect{0, 0, 1024, 768}, Color::white()));
    Bitmap target(1280, 720);
    window.render(target, vp, true);
    // The picture spans x 160 to 1120, so 100 and 1200 fall into the bars, while (161, 1) further
    // down is just inside its top-left corner.
    EXPECT_EQ(target.pixel(100, 360), kBlack);  // bar
    EXPECT_EQ(target.pixel(1200, 360), kBlack);
    EXPECT_EQ(target.pixel(640, 360), kWhite);
    EXPECT_EQ(target.pixel(161, 1), kWhite);
}

class ImageNames : public ::testing::Test {
protected:
    // The two knob files differ in size and colour, so a result shows which one was read. The
    // plain image has no @2x partner, and the broken one has the right extension but no image
    // data.
    void SetUp() override {
        writePng("knob.png", 10, 10, Color::rgb(1, 0, 0));
        writePng("knob@2x.png", 20, 20, Color::rgb(0, 0, 1));
        writePng("plain.png", 6, 4, Color::rgb(0, 1, 0));
        std::ofstream(dir / "broken.png") << "not a png";
        addImageFolder(dir.path());
    }
    // The folder list and the preferred scale are set through free functions and live outside the
    // fixture, so they are reset here to keep one test from affecting the next.
    void TearDown() override {
        clearImageFolders();
        setPreferredImageScale(1.0f);
    }
    void writePng(const std::string& name, int w, int h, Color c) {
        Bitmap b(w, h);
        b.fill(c);
        // On failure ASSERT_TRUE leaves only this helper. SetUp carries on with its next line, but
        // GoogleTest then skips the test body because a fatal failure was recorded.
        ASSERT_TRUE(b.writePng(dir / name));
    }
    // Squeezes the whole image into a one-pixel bitmap and reads that back. This is exact only
    // because each test image has a single colour.
    static Rgba8 firstPixel(const Image& image) {
        Bitmap b(1, 1);
        DrawContext ctx(b, 1.0f);
        ctx.drawImage(image, Rect{0, 0, 1, 1});
        return b.pixel(0, 0);
    }
    test::TempDir dir;
};

TEST_F(ImageNames, TheAt2xVariantIsTakenAtScaleTwo) {
    struct Case {
        float scale;
        const char* name;
        int pixelWidth;
        Size points;
        Rgba8 colour;
    };
    // At scale 2 the knob has 20 pixels but still measures 10 x 10 points, so layout does not
    // depend on the variant. The plain image keeps one pixel per point even then. A name without
    // an extension finds the .png file.
    const std::vector<Case> cases = {
        {1.0f, "knob.png", 10, {10, 10}, kRed},
        {1.0f, "knob", 10, {10, 10}, kRed},
        {2.0f, "knob.png", 20, {10, 10}, kBlue},
        {2.0f, "plain", 6, {6, 4}, kGreen},  // no @2x: the plain one
    };
    for (const Case& c : cases) {
        // Has to come before the lookup, which picks the variant. The same name appears at both
        // scales, so an image found earlier at scale 1 must not be returned at scale 2.
        setPreferredImageScale(c.scale);
        const ImagePtr image = Image::named(c.name);
        ASSERT_TRUE(image) << c.name << " at " << c.scale;
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth) << c.name;
        EXPECT_EQ(image->size(), c.points) << c.name;
        EXPECT_EQ(firstPixel(*image), c.colour) << c.name;
    }
}

TEST_F(ImageNames, MissingBrokenAndOutsideNamesGiveNoImage) {
    EXPECT_FALSE(Image::named("absent.png"));
    EXPECT_FALSE(Image::named("broken.png"));
    // A name that climbs out of the registered folder gives no image.
    EXPECT_FALSE(Image::named("../knob.png"));
    EXPECT_FALSE(Image::named(""));
    EXPECT_FALSE(Image::fromFile(dir / "absent.png"));
    // Shows that the folder is registered and readable, so the failures above come from the names
    // and files themselves.
    EXPECT_TRUE(Image::named("knob"));
}

}  // namespace
}  // namespace orvo::ui
