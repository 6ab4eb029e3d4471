// The application's life cycle, options, URLs, idle timer and signals, and timers driving the
// screen, all through the offscreen backend on a scripted clock.
#include <gtest/gtest.h>

#include <csignal>

#include "support/PlatformTestSupport.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

// Appends one short string per callback in order of arrival, so a test can compare a whole
// sequence with a list and also notice a call that should not have come. The launch and open
// entries carry the URL as well.
class RecordingDelegate : public ApplicationDelegate {
public:
    // The result is whatever acceptLaunch holds, so a test drives the refusal path by clearing
    // that flag before it launches.
    bool didFinishLaunching(Application& app, const LaunchOptions& options) override {
        calls.push_back("launch " + options.url());
        return acceptLaunch;
    }
    bool openURL(Application&, const std::string& url) override {
        calls.push_back("open " + url);
        return true;
    }
    void didBecomeActive(Application&) override { calls.push_back("active"); }
    void willResignActive(Application&) override { calls.push_back("resign"); }
    void didEnterBackground(Application&) override { calls.push_back("background"); }
    void willEnterForeground(Application&) override { calls.push_back("foreground"); }
    void willTerminate(Application&) override { calls.push_back("terminate"); }

    // Hands over the record and leaves an empty one behind, so each comparison sees only the calls
    // made since the previous take.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    bool acceptLaunch = true;
    std::vector<std::string> calls;
};

// Puts a program name in slot 0, as main() receives it, so the arguments under test start at index
// 1. The vector is taken by value, which keeps the insertion out of the caller's table.
ApplicationOptions parse(std::vector<const char*> args, std::optional<std::string> setting = std::nullopt) {
    args.insert(args.begin(), "orvosynth");
    return ApplicationOptions::parse(static_cast<int>(args.size()), args.data(), setting);
}

TEST(ApplicationOptions, IdiomComesFromTheOptionThenTheSettingThenTheEnvironment) {
    test::ScopedEnv env;
    // A value inherited from the shell would change the rows that give neither option nor setting
    // and expect Tablet.
    env.set("ORVO_IDIOM", std::nullopt);
    struct Case {
        std::vector<const char*> args;
        std::optional<std::string> setting;
        Idiom idiom;
        std::vector<std::string> urls;
        bool error;
    };
    // The second row shows the option at work and the third shows it beating a setting of phone.
    // Bad input (an unknown idiom, a missing value, an unknown option) sets the error text and
    // leaves the idiom at Tablet with no URLs. After "--" even "--idiom" counts as a URL.
    const std::vector<Case> cases = {
        {{}, std::nullopt, Idiom::Tablet, {}, false},
        {{"--idiom", "phone"}, std::nullopt, Idiom::Phone, {}, false},
        {{"--idiom=tablet"}, std::string("phone"), Idiom::Tablet, {}, false},
        {{"orvopro://x?name=a", "/tmp/b.orvopro"}, std::string("phone"), Idiom::Phone, {"orvopro://x?name=a", "/tmp/b.orvopro"}, false},
        {{"--idiom", "watch"}, std::nullopt, Idiom::Tablet, {}, true},
        {{"--idiom"}, std::nullopt, Idiom::Tablet, {}, true},
        {{"--fullscreen"}, std::nullopt, Idiom::Tablet, {}, true},
        {{"--", "--idiom"}, std::nullopt, Idiom::Tablet, {"--idiom"}, false},
    };
    for (const Case& c : cases) {
        const ApplicationOptions o = parse(c.args, c.setting);
        // The first argument labels a failing row; the empty row needs its own label because it
        // has no element 0.
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(o.idiom, c.idiom) << what;
        EXPECT_EQ(o.urls, c.urls) << what;
        EXPECT_EQ(!o.error.empty(), c.error) << what << ": " << o.error;
    }
    // The environment is consulted last: it decides when there is no setting, and a setting of
    // tablet overrides its phone.
    env.set("ORVO_IDIOM", "phone");
    EXPECT_EQ(parse({}).idiom, Idiom::Phone);
    EXPECT_EQ(parse({}, std::string("tablet")).idiom, Idiom::Tablet);
}

// Each test gets a fresh fixture whose application is built but not launched, so the test can
// adjust the delegate first. The clock is declared before the loop because the loop's constructor
// takes it, and both precede the application that runs on them.
class LifeCycle : public ::testing::Test {
protected:
    LifeCycle() : loop(clock) {
        auto backend = std::make_unique<HeadlessBackend>(2.0f);
        // Taken before the move below, which empties the unique_ptr; the tests send input and read
        // pixels through this pointer.
        screen = backend.get();
        app = std::make_unique<Application>(parse({"--idiom", "phone", "orvopro://patch?name=x"}), std::move(backend), loop);
    }
    ScriptedClock clock{100.0};
    RunLoop loop;
    HeadlessBackend* screen = nullptr;
    std::unique_ptr<Application> app;
    RecordingDelegate delegate;
};

TEST_F(LifeCycle, LaunchActivityBackgroundAndTermination) {
    ASSERT_TRUE(app->launch(delegate));
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"launch orvopro://patch?name=x", "active"}));
    EXPECT_EQ(Application::shared(), app.get());
    EXPECT_EQ(app->window().size(), (Size{480, 320}));
    EXPECT_EQ(interfaceIdiom(), Idiom::Phone);
    // 480 points at the backend's scale of 2 make 960 pixels.
    EXPECT_EQ(screen->frame().width(), 960);

    using K = InputEvent::Kind;
    struct Step {
        K event;
        std::vector<std::string> calls;
        ApplicationState state;
    };
    // The rows run in order, each starting from the state the previous one left. A repeated event
    // expects an empty list, since a state already reached is not announced twice. Minimizing an
    // active application passes through both stages, resign and then background, and restoring
    // reverses them. Once terminated, a gain of focus changes nothing.
    const std::vector<Step> steps = {
        {K::FocusLost, {"resign"}, ApplicationState::Inactive},
        {K::FocusLost, {}, ApplicationState::Inactive},
        {K::FocusGained, {"active"}, ApplicationState::Active},
        {K::Minimized, {"resign", "background"}, ApplicationState::Background},
        {K::Minimized, {}, ApplicationState::Background},
        {K::Restored, {"foreground", "active"}, ApplicationState::Active},
        {K::Restored, {}, ApplicationState::Active},
        {K::CloseRequested, {"resign", "terminate"}, ApplicationState::Terminated},
        {K::FocusGained, {}, ApplicationState::Terminated},
    };
    for (const Step& s : steps) {
        screen->send(InputEvent::of(s.event));
        EXPECT_EQ(delegate.take(), s.calls) << static_cast<int>(s.event);
        EXPECT_EQ(app->state(), s.state) << static_cast<int>(s.event);
    }
    // The close request has already ended the application, so this second call must not reach the
    // delegate again.
    app->terminate();
    EXPECT_TRUE(delegate.take().empty());
    EXPECT_TRUE(loop.isStopped());
}

TEST_F(LifeCycle, RefusedLaunchTerminates) {
    delegate.acceptLaunch = false;
    EXPECT_FALSE(app->launch(delegate));
    // Neither "active" nor "resign" appears, because a refused application never becomes active.
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"launch orvopro://patch?name=x", "terminate"}));
    EXPECT_TRUE(app->isTerminated());
}

TEST_F(LifeCycle, ResigningCancelsTheTouchesAndTheBackgroundTakesNone) {
    ASSERT_TRUE(app->launch(delegate));
    struct Watcher : View {
        using View::View;
        std::vector<std::string> phases;
        void touchesBegan(const TouchList&, const TouchEvent&) override { phases.push_back("began"); }
        void touchesEnded(const TouchList&, const TouchEvent&) override { phases.push_back("ended"); }
        void touchesCancelled(const TouchList&, const TouchEvent&) override { phases.push_back("cancelled"); }
    };
    // Covers the whole phone screen, so every touch below would land in it if it were delivered.
    auto watcher = std::make_shared<Watcher>(Rect{0, 0, 480, 320});
    app->window().addSubview(watcher);
    screen->touchBegan(1, Point{10, 10}, 100.0);
    // Losing focus cancels finger 1, so its later lift finds no touch to end and "ended" is never
    // recorded. The tap after minimizing leaves no trace either.
    screen->send(InputEvent::of(InputEvent::Kind::FocusLost));
    screen->touchEnded(1, Point{10, 10}, 100.1);
    screen->send(InputEvent::of(InputEvent::Kind::Minimized));
    screen->tap(Point{10, 10}, 101.0);
    EXPECT_EQ(watcher->phases, (std::vector<std::string>{"began", "cancelled"}));
}

TEST_F(LifeCycle, UrlsIdleTimerAndTerminationSignal) {
    ASSERT_TRUE(app->launch(delegate));
    delegate.take();
    std::vector<std::string> opened;
    // Stands in for the system's way of opening links, so the test sees the URL without starting
    // anything.
    app->setUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(app->openURL("https://example.org/help"));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/help"}));
    app->setUrlOpener(nullptr);
    EXPECT_FALSE(app->openURL("javascript:alert(1)"));  // refused before anything starts
    // The opposite direction from openURL: an incoming URL goes to the delegate, not to the
    // opener.
    EXPECT_TRUE(app->handleOpenURL("orvopro://patch?name=y"));
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"open orvopro://patch?name=y"}));

    app->setIdleTimerDisabled(true);
    EXPECT_TRUE(screen->isIdleTimerDisabled());
    app->setIdleTimerDisabled(false);
    EXPECT_FALSE(screen->isIdleTimerDisabled());

    app->installTerminationSignalHandlers();
    // raise() returns only after the handler has run in this thread, so the check that follows
    // sees exactly what the handler did. The termination itself, with its delegate calls, waits
    // for runPending().
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_FALSE(app->isTerminated());  // the handler only marks it
    app->runPending();
    EXPECT_TRUE(app->isTerminated());
    EXPECT_EQ(delegate.take(), (std::vector<std::string>{"resign", "terminate"}));
    // Signal handlers belong to the process and would outlast this test, so both signals get their
    // default action back.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

// A view whose colour a timer changes: timers and touches share the scripted clock.
TEST_F(LifeCycle, TimersRedrawTheScreenOnTheScriptedClock) {
    ASSERT_TRUE(app->launch(delegate));
    struct Blinker : View {
        using View::View;
        // Changing this flag alone leaves the screen as it was; draw() reads it only after a
        // repaint has been requested.
        bool on = false;
        void draw(DrawContext& ctx, const Rect&) override {
            ctx.setFillColor(on ? Color::white() : Color::black());
            ctx.fillRect(bounds());
        }
    };
    auto blinker = std::make_shared<Blinker>(Rect{0, 0, 100, 100});
    app->window().addSubview(blinker);
    int ticks = 0;
    // A delayed call and a one-shot timer, each turning the view white and asking for a repaint.
    loop.performAfter(0.05, blinker.get(), [&] {
        ++ticks;
        blinker->on = true;
        blinker->setNeedsDisplay();
    });
    screen->render();
    EXPECT_EQ(screen->pixelAt(Point{50, 50}).r, 0);
    // The call was scheduled at 100.0 with a delay of 0.05, so it is due at 100.05. Stopping at
    // 100.04 and then at 100.06 brackets that moment.
    runScriptedUntil(loop, clock, 100.04);
    screen->render();
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(screen->pixelAt(Point{50, 50}).r, 0);
    runScriptedUntil(loop, clock, 100.06);
    screen->render();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(screen->pixelAt(Point{50, 50}).r, 255);
    // Scheduled at about 100.06, this is due near 100.16, which the run to 100.2 passes.
    TimerPtr timer = loop.scheduleTimer(0.1, false, [&](Timer&) {
        ++ticks;
        blinker->on = false;
        blinker->setNeedsDisplay();
    });
    runScriptedUntil(loop, clock, 100.2);
    screen->render();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(screen->pixelAt(Point{50, 50}).r, 0);
    // A touch at the clock's time reports that time.
    double stamp = 0;
    struct Stamper : View {
        using View::View;
        // Must be set before the first touch, because touchesBegan writes through it without a
        // check.
        double* out = nullptr;
        void touchesBegan(const TouchList& t, const TouchEvent&) override { *out = t.front()->timestamp(); }
    };
    // Starts at x = 200, clear of the blinker, which ends at x = 100, so the touch at (210, 10)
    // belongs to this view.
    auto stamper = std::make_shared<Stamper>(Rect{200, 0, 50, 50});
    stamper->out = &stamp;
    app->window().addSubview(stamper);
    screen->touchBegan(1, Point{210, 10}, loop.now());
    EXPECT_DOUBLE_EQ(stamp, clock.now());
}

}  // namespace
}  // namespace orvo::ui
