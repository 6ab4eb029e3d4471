// A phone window of the SDL backend under a private Xvfb, driven by pointer gestures that
// xdotool sends: the fixture of the tests with real pointer events.
//
// Each test is a script of pointer gestures. A gesture is one xdotool run; the test waits (on
// the window's own loop) until SDL reports the pointer where the gesture put it, with the
// button as it left it, and only then checks: SDL updates that state as it reads the X events,
// and the backend hands every event read to the window before the loop's timers run. The
// fixture skips when Xvfb or xdotool is not installed.
#pragma once

#include <SDL.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/Window.h"
#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"
#include "support/XvfbServer.h"

namespace orvo::test {

// The button after the gesture; DoubleClick presses and releases it twice, 40 ms apart, and
// leaves it up.
enum class Button { Up, Down, DoubleClick };

// One gesture: where the pointer goes (in window points; none: it stays) and the state the
// button is left in; prepare runs before it is sent, check once the window has seen it. ready,
// when given, holds the gesture back (the window's loop running) until it returns true: work the
// window finishes on its own, such as a reply from a server, within kStepSeconds.
struct Gesture {
    std::string name;
    std::function<ui::Point()> target;
    Button button = Button::Up;
    std::function<void()> prepare;
    std::function<void()> check;
    std::function<bool()> ready = nullptr;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
};

// The subclass puts its views into the window in didFinishLaunching and calls play.
class XvfbPointerTest : public ::testing::Test, public ui::ApplicationDelegate {
protected:
    static constexpr int kWindowScale = 2;        // window pixels per point: the letterbox mapping takes part
    static constexpr double kPollSeconds = 0.02;  // how often the window's loop looks at the gesture
    static constexpr double kRetrySeconds = 1.0;  // before the first gesture is sent again
    static constexpr double kStepSeconds = 30.0;  // for one gesture on a busy machine

    explicit XvfbPointerTest(const char* windowTitle) : windowTitle_(windowTitle) {}

    // The centre of the view view() answers at the moment of the gesture, in window points (the
    // origin when there is none).
    static std::function<ui::Point()> centreOf(std::function<const ui::View*()> view) {
        return [view] {
            const ui::View* v = view();
            return v != nullptr ? v->convertPointToView(v->bounds().center(), nullptr) : ui::Point{};
        };
    }

    void SetUp() override {
        const std::string xvfb = ChildProcess::findOnPath("Xvfb");
        xdotool = ChildProcess::findOnPath("xdotool");
        if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps)";
        ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
        server.useForSdl(env);
    }

    // Where the window put the pointer last, in window points (what its touches carry).
    ui::Point pointerPoint() const {
        return viewport.toLogical(ui::Point{static_cast<float>(pointer.x), static_cast<float>(pointer.y)});
    }
    // Called when the pointer has entered the window, before the script (a check of the start).
    virtual void checkStart() {}

    // Opens the window, sends the gestures one after the other and checks each; returns once
    // all ran or one did not arrive in time (a failure).
    void play(const std::vector<Gesture>& script) {
        RunLoop loop;
        ui::ApplicationOptions options;
        options.idiom = idiom_;
        const ui::Size logical = ui::logicalSize(options.idiom);
        // The tablet's window fills the private screen at one pixel per point.
        const int scale = idiom_ == ui::Idiom::Phone ? kWindowScale : 1;
        ui::SdlWindowOptions window;
        window.title = windowTitle_;
        window.width = static_cast<int>(logical.width) * scale;
        window.height = static_cast<int>(logical.height) * scale;
        viewport = ui::Viewport::fit(logical, window.width, window.height);
        ui::Application app(options, std::make_unique<ui::SdlBackend>(window), loop);

        // First the pointer comes into the window near its top, where the tests put nothing: sent
        // again until the window sees it, since xdotool may find the window before it takes input.
        std::vector<Gesture> gestures;
        gestures.push_back(Gesture{"the pointer enters the window",
                                   [logical] {
                                       return ui::Point{0.5f * logical.width, 20.0f};
                                   },
                                   Button::Up, nullptr,
                                   [&, this] {
                                       SDL_Window* w = SDL_GetMouseFocus();
                                       int ww = 0, wh = 0;
                                       if (w != nullptr) SDL_GetWindowSize(w, &ww, &wh);
                                       EXPECT_EQ(ww, window.width) << "the window's geometry is not the one asked for";
                                       EXPECT_EQ(wh, window.height);
                                       checkStart();
                                   }});
        gestures.insert(gestures.end(), script.begin(), script.end());

        ChildProcess sender;
        size_t index = 0;
        bool sent = false;
        double stepStart = 0.0;
        double sentAt = 0.0;
        bool buttonDown = false;
        std::string failure;
        bool moves = false;
        bool spawned = false;
        bool doubleClick = false;  // the gesture being sent
        bool waiting = false;      // for the gesture to be ready
        const auto send = [&](bool down) {
            std::vector<std::string> args;
            // Not to where the pointer is already: xdotool's --sync would wait for a motion.
            if (moves) {
                args = {"search",
                        "--sync",
                        "--onlyvisible",
                        "--name",
                        windowTitle_,
                        "mousemove",
                        "--window",
                        "%1",
                        "--sync",
                        std::to_string(pointer.x),
                        std::to_string(pointer.y)};
            }
            if (doubleClick) {
                for (const char* a : {"click", "--repeat", "2", "--delay", "40", "1"}) args.push_back(a);
            } else if (down != buttonDown) {
                args.push_back(down ? "mousedown" : "mouseup");
                args.push_back("1");
            }
            sentAt = loop.now();
            spawned = !args.empty();  // else a gesture that only checks
            if (spawned && !sender.start(xdotool, args)) failure = "xdotool cannot be run";
        };
        const auto seen = [&](bool down) {
            if (SDL_GetMouseFocus() == nullptr) return false;
            int x = 0, y = 0;
            const Uint32 buttons = SDL_GetMouseState(&x, &y);
            return x == pointer.x && y == pointer.y && ((buttons & SDL_BUTTON_LMASK) != 0) == down;
        };
        // Each turn: send the gesture; or wait for xdotool; or, once the window has seen the
        // gesture, check it and go on; or give up after kStepSeconds.
        auto tick = loop.scheduleTimer(kPollSeconds, true, [&](Timer&) {
            if (index == gestures.size() || !failure.empty()) {
                app.terminate();
                return;
            }
            const Gesture& g = gestures[index];
            const bool down = g.button == Button::Down;
            doubleClick = g.button == Button::DoubleClick;
            const double now = loop.now();
            if (!sent && g.ready && !g.ready()) {
                if (!waiting) stepStart = now;
                waiting = true;
                if (now - stepStart > kStepSeconds) failure = "\"" + g.name + "\" was not ready in time";
                return;
            }
            if (!sent) {
                waiting = false;
                if (g.prepare) g.prepare();
                moves = false;
                if (g.target) {
                    const ui::Point p = viewport.toPixel(g.target());
                    const PixelPoint to{static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
                    moves = index == 0 || to.x != pointer.x || to.y != pointer.y;
                    pointer = to;
                }
                send(down);
                sent = true;
                stepStart = now;
                return;
            }
            if (sender.running()) {
                // still at work
            } else if (index > 0 && spawned && !sender.succeeded()) {
                failure = "xdotool failed at \"" + g.name + "\"";
                return;
            } else if (seen(down)) {
                buttonDown = down;
                SCOPED_TRACE(g.name);
                if (g.check) g.check();
                ++index;
                sent = false;
                return;
            } else if (index == 0 && now - sentAt > kRetrySeconds) {
                send(down);
            }
            if (now - stepStart > kStepSeconds) {
                std::ostringstream why;
                why << "the window did not see \"" << g.name << "\" (pointer at " << pointer.x << ", " << pointer.y
                    << ", button " << (down ? "down" : "up") << ") within " << kStepSeconds << " s"
                    << (sender.running() ? "; xdotool had not finished" : "; xdotool had finished")
                    << (SDL_GetMouseFocus() == nullptr ? ", the window had no pointer focus" : "");
                failure = why.str();
            }
        });
        app.run(*this);
        tick->invalidate();
        sender.stop();
        EXPECT_TRUE(failure.empty()) << failure;
        EXPECT_EQ(index, gestures.size()) << "the window closed before the script ended";
    }

    const char* const windowTitle_;
    ui::Idiom idiom_ = ui::Idiom::Phone;  // the window's idiom; a subclass sets it before play
    XvfbServer server;
    ScopedEnv env;
    std::string xdotool;
    ui::Viewport viewport;
    PixelPoint pointer;  // where the last gesture put the pointer, in window pixels
};

}  // namespace orvo::test
