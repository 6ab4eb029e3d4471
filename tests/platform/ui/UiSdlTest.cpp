// The SDL2 backend: event translation as a unit (SDL_Event structs in, input events out), and
// the window and its sleeping loop under a private Xvfb server (skipped when Xvfb is missing):
// woken by timers, real-time posts and watched descriptors.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"
#include "support/XvfbServer.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/SdlEventTranslator.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

using K = InputEvent::Kind;

SDL_Event mouseButton(Uint32 type, int x, int y, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID device = 3) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.tfinger.touchId = device;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event windowEvent(Uint8 what) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

void expectTouch(const std::vector<InputEvent>& out, K kind, uint64_t id, Point p) {
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, kind);
    EXPECT_EQ(out[0].touchId, id);
    EXPECT_NEAR(out[0].location.x, p.x, 0.01f);
    EXPECT_NEAR(out[0].location.y, p.y, 0.01f);
}

class Translation : public ::testing::Test {
protected:
    // A tablet window of 1280 x 720: the picture is 960 x 720 at x 160 (scale 0.9375).
    Translation() : t(logicalSize(Idiom::Tablet)) { t.setWindowGeometry(1280, 720, 1280, 720); }
    SdlEventTranslator t;
};

// A thread that ends the application with an SDL quit event unless done is set within the given
// seconds; fired tells that it did.
std::thread quitWatchdog(const std::atomic<bool>& done, std::atomic<bool>& fired, int seconds) {
    return std::thread([&done, &fired, seconds] {
        for (int i = 0; i < seconds * 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            fired = true;
            SDL_Event quit;
            SDL_zero(quit);
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
}

TEST_F(Translation, TheMouseIsOneTouchWhileItsLeftButtonIsDown) {
    EXPECT_TRUE(t.translate(mouseMotion(400, 300), 1.0).empty());  // hovering is no touch
    expectTouch(t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 160 + 375, 375), 1.0), K::TouchBegan, kMouseTouchId, {400, 400});
    EXPECT_DOUBLE_EQ(t.translate(mouseMotion(160, 0), 1.5)[0].time, 1.5);
    expectTouch(t.translate(mouseMotion(160, 720), 1.5), K::TouchMoved, kMouseTouchId, {0, 768});
    EXPECT_TRUE(t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, 0, SDL_BUTTON_RIGHT), 1.6).empty());
    expectTouch(t.translate(mouseButton(SDL_MOUSEBUTTONUP, 1120, 0), 2.0), K::TouchEnded, kMouseTouchId, {1024, 0});
    EXPECT_TRUE(t.translate(mouseButton(SDL_MOUSEBUTTONUP, 1120, 0), 2.0).empty());
}

TEST_F(Translation, FingersAreTouchesOfTheirOwnAndMouseEventsMadeFromThemAreIgnored) {
    const auto a = t.translate(finger(SDL_FINGERDOWN, 11, 0.5f, 0.5f), 1.0);
    const auto b = t.translate(finger(SDL_FINGERDOWN, 12, 0.125f, 0.0f), 1.0);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a[0].touchId, b[0].touchId);
    EXPECT_NE(a[0].touchId, kMouseTouchId);
    EXPECT_NEAR(a[0].location.x, 512.0f, 0.01f);
    EXPECT_NEAR(a[0].location.y, 384.0f, 0.01f);
    EXPECT_NEAR(b[0].location.x, 0.0f, 0.01f);  // 160 of 1280: the picture's left edge
    // SDL's mouse copies of finger touches, and its finger copies of the mouse.
    EXPECT_TRUE(t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 640, 360, SDL_TOUCH_MOUSEID), 1.0).empty());
    EXPECT_TRUE(t.translate(mouseMotion(650, 360, SDL_TOUCH_MOUSEID), 1.0).empty());
    EXPECT_TRUE(t.translate(finger(SDL_FINGERDOWN, 0, 0.5f, 0.5f, SDL_MOUSE_TOUCHID), 1.0).empty());
    expectTouch(t.translate(finger(SDL_FINGERMOTION, 11, 0.5f, 1.0f), 1.1), K::TouchMoved, a[0].touchId, {512, 768});
    expectTouch(t.translate(finger(SDL_FINGERUP, 11, 0.5f, 1.0f), 1.2), K::TouchEnded, a[0].touchId, {512, 768});
    EXPECT_TRUE(t.translate(finger(SDL_FINGERMOTION, 11, 0.5f, 1.0f), 1.3).empty());  // ended
    // Losing the focus cancels the finger still down.
    const auto lost = t.translate(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), 2.0);
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].kind, K::TouchCancelled);
    EXPECT_EQ(lost[0].touchId, b[0].touchId);
    EXPECT_EQ(lost[1].kind, K::FocusLost);
    EXPECT_TRUE(t.translate(finger(SDL_FINGERUP, 12, 0.1f, 0.1f), 2.1).empty());
}

TEST_F(Translation, HiDpiWindowsMapWindowCoordinatesNotPixels) {
    t.setWindowGeometry(1024, 768, 2048, 1536);
    EXPECT_FLOAT_EQ(t.pixelViewport().scale, 2.0f);
    expectTouch(t.translate(mouseButton(SDL_MOUSEBUTTONDOWN, 512, 384), 1.0), K::TouchBegan, kMouseTouchId, {512, 384});
}

TEST_F(Translation, TextKeysAndWindowEvents) {
    SDL_Event text;
    SDL_zero(text);
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "\xc3\xa9t\xc3\xa9");
    auto out = t.translate(text, 1.0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "\xc3\xa9t\xc3\xa9");

    struct KeyCase {
        SDL_Keycode sym;
        std::optional<Key> key;
    };
    for (const KeyCase& c : std::vector<KeyCase>{{SDLK_RETURN, Key::Return}, {SDLK_KP_ENTER, Key::Return},
                                                 {SDLK_BACKSPACE, Key::Backspace}, {SDLK_a, std::nullopt}}) {
        SDL_Event k;
        SDL_zero(k);
        k.type = SDL_KEYDOWN;
        k.key.keysym.sym = c.sym;
        out = t.translate(k, 1.0);
        ASSERT_EQ(out.size(), c.key ? 1u : 0u) << c.sym;
        if (c.key) {
            EXPECT_EQ(out[0].key, *c.key);
        }
    }

    struct WindowCase {
        Uint8 event;
        K kind;
    };
    for (const WindowCase& c : std::vector<WindowCase>{{SDL_WINDOWEVENT_FOCUS_GAINED, K::FocusGained},
                                                       {SDL_WINDOWEVENT_MINIMIZED, K::Minimized},
                                                       {SDL_WINDOWEVENT_RESTORED, K::Restored},
                                                       {SDL_WINDOWEVENT_SIZE_CHANGED, K::Resized},
                                                       {SDL_WINDOWEVENT_CLOSE, K::CloseRequested}}) {
        out = t.translate(windowEvent(c.event), 1.0);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, c.kind);
    }
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    EXPECT_EQ(t.translate(quit, 1.0).at(0).kind, K::CloseRequested);
}

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct QuietDelegate : ApplicationDelegate {
    bool launched = false;
    bool terminated = false;
    bool didFinishLaunching(Application&, const LaunchOptions&) override { return launched = true; }
    void willTerminate(Application&) override { terminated = true; }
};

// SDL loads the X11 libraries itself and unloads them at exit, after which LeakSanitizer cannot
// name them for the suppressions (their process-lifetime caches): keep them loaded.
void keepX11LibrariesLoaded() {
    for (const char* lib : {"libX11.so.6", "libXext.so.6", "libXi.so.6", "libXrandr.so.2", "libXcursor.so.1",
                            "libXss.so.1", "libXfixes.so.3", "libXinerama.so.1", "libxkbcommon.so.0", "libGL.so.1",
                            "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        ::dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
}

TEST(SdlWindow, RunsUnderXvfbAndWakesForRealtimePostsAndTimers) {
    const std::string xvfb = test::ChildProcess::findOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    test::XvfbServer server;
    ASSERT_TRUE(server.start(xvfb, "1280x1024x24")) << "Xvfb did not start";
    test::ScopedEnv env;
    server.useForSdl(env);
    keepX11LibrariesLoaded();
    RunLoop loop;
    ApplicationOptions options;
    options.idiom = Idiom::Tablet;
    Application app(options, std::make_unique<SdlBackend>(SdlWindowOptions{"OrvoSynth test", 512, 384}), loop);
    QuietDelegate delegate;
    std::atomic<bool> timerFired{false}, watchdogFired{false}, done{false};
    std::atomic<double> idleCpu{-1.0};

    loop.post([&] {
        // On the loop: the window is up. A timer, then a real-time post (which only signals the
        // wake fd: the bridge must turn it into an SDL event) ends the application.
        loop.scheduleTimer(0.05, false, [&](Timer&) { timerFired = true; });
    });
    std::thread poster([&] {
        // After the timer (the first frame may take seconds to show on a loaded machine), and a
        // moment of idling.
        for (int i = 0; i < 3000 && !timerFired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Idle: the loop must sleep, not spin (the process's processor time over half a second).
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        idleCpu = processCpuSeconds() - before;
        loop.postRealtime([](void* a, const void*) { static_cast<Application*>(a)->terminate(); }, &app);
    });
    // Past the poster's longest wait (30 s for the timer): only a loop that never woke fires it.
    std::thread watchdog = quitWatchdog(done, watchdogFired, 60);
    const int rc = app.run(delegate);
    done = true;
    poster.join();
    watchdog.join();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(delegate.launched);
    EXPECT_TRUE(delegate.terminated);
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(watchdogFired) << "the real-time post did not wake the window's loop";
    EXPECT_NEAR(app.backend().deviceScale(), 0.5f, 0.01f);
    EXPECT_GE(idleCpu, 0.0);
    EXPECT_LT(idleCpu, 0.1) << "the idle loop used processor time";
}

TEST(SdlWindow, WatchedDescriptorsWakeTheWindowsLoopAndRunOnItsThread) {
    const std::string xvfb = test::ChildProcess::findOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    test::XvfbServer server;
    ASSERT_TRUE(server.start(xvfb, "1280x1024x24")) << "Xvfb did not start";
    test::ScopedEnv env;
    server.useForSdl(env);
    keepX11LibrariesLoaded();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    const int readEnd = fds[0], writeEnd = fds[1];
    RunLoop loop;
    ApplicationOptions options;
    options.idiom = Idiom::Tablet;
    Application app(options, std::make_unique<SdlBackend>(SdlWindowOptions{"OrvoSynth test", 512, 384}), loop);
    QuietDelegate delegate;
    constexpr int kBytes = 3;
    std::atomic<int> received{0};
    std::atomic<bool> watching{false}, wrongThread{false}, hangUpSeen{false}, watchdogFired{false}, done{false};
    std::atomic<double> idleCpu{-1.0};
    DescriptorWatchPtr watch;
    std::thread::id loopThread;

    loop.post([&] {
        // On the loop: the window is up. Each byte is read in its own wake-up; the writer's
        // hang-up ends the application.
        loopThread = std::this_thread::get_id();
        watch = loop.watchDescriptor(readEnd, WatchEvents::kReadable, [&](DescriptorWatch&, WatchEvents ready) {
            if (std::this_thread::get_id() != loopThread) wrongThread = true;
            char buffer[16];
            ssize_t n;
            while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0) received += static_cast<int>(n);
            if (hasAny(ready, WatchEvents::kClosed)) {
                hangUpSeen = true;
                app.terminate();
            }
        });
        watching = true;
    });
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto waitFor = [&](auto&& cond) {
            while (!cond() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        waitFor([&] { return watching.load(); });
        for (int i = 0; i < kBytes; ++i) {
            if (::write(writeEnd, "x", 1) != 1) break;
            waitFor([&] { return received.load() > i; });
        }
        // Idle with a watch in place: the bridge must sleep on it, not spin.
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        idleCpu = processCpuSeconds() - before;
        ::close(writeEnd);
    });
    // Past the writer's longest waits: only a loop that never woke fires it.
    std::thread watchdog = quitWatchdog(done, watchdogFired, 120);
    const int rc = app.run(delegate);
    done = true;
    writer.join();
    watchdog.join();
    ::close(readEnd);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(received.load(), kBytes);
    EXPECT_FALSE(wrongThread.load());
    EXPECT_TRUE(hangUpSeen.load());
    EXPECT_FALSE(watchdogFired) << "a watched descriptor did not wake the window's loop";
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->isValid()) << "a hang-up ends the watch";
    EXPECT_GE(idleCpu, 0.0);
    EXPECT_LT(idleCpu, 0.1) << "the idle loop used processor time";
}

}  // namespace
}  // namespace orvo::ui
