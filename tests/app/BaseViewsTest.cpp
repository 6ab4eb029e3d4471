// Tests of the start-up views, the main screen's background and the about screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/AboutViewController.h"
#include "app/ElementViewController.h"
#include "app/LoadView.h"
#include "app/MainView.h"
#include "app/PrepareView.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/Window.h"

namespace {

using namespace orvo::app;
using orvo::MailComposerBackend;
using orvo::MailComposerDelegate;
using orvo::MailComposeResult;
using orvo::MailMessage;
using orvo::setMailComposerBackend;
using orvo::ui::Color;
using orvo::ui::HeadlessBackend;
using orvo::ui::Idiom;
using orvo::ui::Point;
using orvo::ui::Rect;
using orvo::ui::Window;

// Fills its whole bounds with opaque red, so a pixel that still reads 255, 0, 0 shows that no view
// above has painted there.
class Backdrop : public orvo::ui::View {
public:
    using View::View;
    void draw(orvo::ui::DrawContext& ctx, const Rect&) override {
        ctx.setFillColor(Color{1.0f, 0.0f, 0.0f, 1.0f});
        ctx.fillRect(bounds());
    }
};

// A phone-sized window rendered at scale 1, so a point and a pixel coincide in the checks. The
// screen is attached to the window and declared after it, so it is destroyed first.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvo::ui::addImageFolder(ORVO_TEST_RESOURCE_DIR);
        orvo::ui::setInterfaceIdiom(Idiom::Phone);
        // Added before any test's own views, so it lies beneath them.
        window.addSubview(std::make_shared<Backdrop>(Rect{0, 0, 480, 320}));
        screen.attach(window);
    }
    // The image folders are global state and would otherwise carry over into the next test.
    void TearDown() override { orvo::ui::clearImageFolders(); }
    Window window{Idiom::Phone};
    HeadlessBackend screen{1.0f};
};

TEST_F(ScreenTest, MainViewWithoutImageDrawsNothing) {
    auto main = std::make_shared<MainView>(Rect{0, 0, 480, 320});
    window.addSubview(main);
    screen.render(true);
    EXPECT_EQ(screen.pixelAt(Point{10, 10}), (orvo::ui::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(screen.pixelAt(Point{470, 310}), (orvo::ui::Rgba8{255, 0, 0, 255}));

    // An image of 20 x 10 points is drawn at the origin in its own size.
    main->setBackImage(orvo::ui::Image::solid(20, 10, Color{0.0f, 0.0f, 1.0f, 1.0f}));
    // Nothing but setBackImage happens between the two renders, so the setter alone must make the
    // new image appear.
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{5, 5}), (orvo::ui::Rgba8{0, 0, 255, 255}));
    // x = 25 is inside the view but past the image's 20 points: red here shows that the image is
    // not stretched to the view.
    EXPECT_EQ(screen.pixelAt(Point{25, 5}), (orvo::ui::Rgba8{255, 0, 0, 255}));
    main->setBackImage(nullptr);
    screen.render();
    EXPECT_EQ(screen.pixelAt(Point{5, 5}), (orvo::ui::Rgba8{255, 0, 0, 255}));
}

TEST_F(ScreenTest, PrepareViewBarOnAPhone) {
    auto prep = std::make_shared<PrepareView>(Rect{0, 0, 480, 320});
    EXPECT_EQ(prep->prepRect(), (Rect{105, 240, 140, 17}));
    prep->setProgress(0.5f);
    window.addSubview(prep);
    screen.render(true);
    // Half of the 140 point width is 70, so the fill runs from x = 105 to 175 while its origin and
    // height stay put.
    EXPECT_EQ(prep->prepLayer()->frame(), (Rect{105, 240, 70, 17}));
    // Inside the bar: the light bar colour; in the outline's empty half: the dark launch image.
    const auto bar = screen.pixelAt(Point{140, 248});
    const auto empty = screen.pixelAt(Point{210, 248});
    EXPECT_GT(bar.r, 150);
    EXPECT_GT(bar.g, 150);
    EXPECT_LT(empty.g, 100);
    // One point past the fill's right edge at 175, which catches a bar drawn slightly too wide.
    EXPECT_LT(screen.pixelAt(Point{176, 248}).g, 100);

    // Progress is limited to 0..1 whatever the caller passes.
    for (float p : {-1.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // NaN fails both comparisons below, and a plain std::clamp would let it through, so the
        // setter has to deal with it separately.
        prep->setProgress(p);
        EXPECT_GE(prep->progress(), 0.0f);
        EXPECT_LE(prep->progress(), 1.0f);
    }
}

TEST(PrepareViewTest, TabletBarPlace) {
    orvo::ui::setInterfaceIdiom(Idiom::Tablet);
    PrepareView prep(Rect{0, 0, 1024, 768});
    // The tablet bar is centred: 322 + 380 / 2 = 512, half of 1024.
    EXPECT_EQ(prep.prepRect(), (Rect{322, 502, 380, 24}));
    // The idiom is global, so the phone setting is put back for later tests.
    orvo::ui::setInterfaceIdiom(Idiom::Phone);
}

TEST(LoadViewTest, FilterSmoothsTheLoadAndStopClears) {
    OrvoTimeval wall{100, 0};
    OrvoTimeval cpu{5, 0};
    LoadView load(Rect{0, 0, 20, 100});
    // The lambdas capture by reference: assigning to wall and cpu moves the clocks, and the test
    // never has to wait.
    load.setTimeSources([&] { return wall; }, [&] { return cpu; });
    load.startMonitoring();
    EXPECT_EQ(load.pct(), 0.0);
    EXPECT_EQ(load.filt(), 0.0);

    wall = OrvoTimeval{101, 0};  // one second, half a second of CPU
    cpu = OrvoTimeval{5, 500000};
    load.updateInfo();
    EXPECT_DOUBLE_EQ(load.pct(), 0.5);
    // The filter takes a fifth of the new reading and keeps four fifths of its old value: 0.2 *
    // 0.5 + 0.8 * 0 = 0.1.
    EXPECT_DOUBLE_EQ(load.filt(), 0.1);
    wall = OrvoTimeval{101, 500000};  // half a second, all CPU
    cpu = OrvoTimeval{6, 0};
    load.updateInfo();
    EXPECT_DOUBLE_EQ(load.pct(), 1.0);
    EXPECT_DOUBLE_EQ(load.filt(), 0.2 * 1.0 + 0.8 * 0.1);
    // A reading within the clock's resolution gives no share instead of a division by zero.
    load.updateInfo();
    EXPECT_EQ(load.pct(), 0.0);
    // A NaN that once entered the filter would stay in every later value, since each one builds on
    // the last.
    EXPECT_TRUE(std::isfinite(load.filt()));

    load.stopMonitoring();
    EXPECT_EQ(load.pct(), 0.0);
    EXPECT_EQ(load.filt(), 0.0);
}

// A main screen that holds the about screen.
class FakeMain : public BaseViewController {
public:
    std::shared_ptr<AboutViewController> about = std::make_shared<AboutViewController>("NoSuchAboutView");
    AboutViewController* aboutViewController() override { return about.get(); }
};

// Stands in for the mail system: it keeps the message and the delegate it was handed, so a test
// can inspect the first and report a result through the second.
class FakeComposer : public MailComposerBackend {
public:
    bool canSendMail() const override { return true; }
    std::shared_ptr<orvo::ui::ViewController> makeComposer(const MailMessage& m, MailComposerDelegate* d) override {
        message = m;
        delegate = d;
        // The shared pointer kept here lets the test compare the composer and pass it to the
        // delegate, whoever else holds it.
        composer = std::make_shared<orvo::ui::ViewController>();
        composer->setView(std::make_shared<orvo::ui::View>(Rect{0, 0, 480, 320}));
        return composer;
    }
    MailMessage message;
    MailComposerDelegate* delegate = nullptr;
    std::shared_ptr<orvo::ui::ViewController> composer;
};

class AboutTest : public ScreenTest {
protected:
    void SetUp() override {
        // The base set-up goes first so that the red backdrop is already in the window below the
        // main view.
        ScreenTest::SetUp();
        main = std::make_shared<FakeMain>();
        main->setView(std::make_shared<orvo::ui::View>(Rect{0, 0, 480, 320}));
        main->about->setMainViewController(main.get());
        window.addSubview(main->view());
    }
    void TearDown() override {
        // The backend is a plain pointer to an object local to a test body, already destroyed by
        // now, so it must be cleared before another test uses mail.
        setMailComposerBackend(nullptr);
        ScreenTest::TearDown();
    }
    std::shared_ptr<FakeMain> main;
};

TEST_F(AboutTest, ShowPutsTheCreditsOnTopAndHideTakesThemOff) {
    AboutViewController& about = *main->about;
    // A second subview gives the order a meaning: the credits must end up above it.
    main->view()->addSubview(std::make_shared<orvo::ui::View>(Rect{0, 0, 10, 10}));
    ElementViewController page;
    page.setMainViewController(main.get());
    // The page holds no about screen itself; the one shown belongs to the main controller it was
    // given.
    page.showAbout(nullptr);
    ASSERT_TRUE(about.aboutImageView());
    ASSERT_TRUE(about.aboutImageView()->image());
    EXPECT_EQ(main->view()->subviews().back(), about.view());
    page.hideAbout(nullptr);
    EXPECT_EQ(about.view()->superview(), nullptr);
    EXPECT_EQ(about.aboutImageView()->image(), nullptr);
}

TEST_F(AboutTest, LogReportWithoutMailDoesNothingMore) {
    // No backend is installed in this test, so no composer may be presented.
    main->about->emailLog(nullptr);
    EXPECT_EQ(main->modalViewController(), nullptr);
}

TEST_F(AboutTest, LogReportGoesToTheSupportAddressAndTheComposerIsDismissed) {
    FakeComposer mail;
    setMailComposerBackend(&mail);
    main->about->emailLog(nullptr);
    ASSERT_TRUE(mail.composer);
    EXPECT_EQ(mail.message.toRecipients, std::vector<std::string>{AboutViewController::supportAddress()});
    EXPECT_EQ(mail.message.subject, "OrvoSynth Log Report");
    EXPECT_FALSE(mail.message.isHTML);
    EXPECT_EQ(main->modalViewController(), mail.composer.get());
    // Fatal on failure, because the next line dereferences the delegate.
    ASSERT_NE(mail.delegate, nullptr);
    // Plays the user cancelling the mail; the delegate has to dismiss the composer on this result
    // too.
    mail.delegate->mailComposeControllerDidFinish(*mail.composer, MailComposeResult::Cancelled);
    EXPECT_EQ(main->modalViewController(), nullptr);
}

}  // namespace
