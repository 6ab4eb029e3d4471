// The on-screen keyboard in a real X window: pointer presses, slides and releases sent by
// xdotool to the SDL backend under a private Xvfb play the keys on the rack as the keyboard's
// touch tests define. Skips when Xvfb or xdotool is not installed.
//
// Each test is a script of pointer gestures. A gesture is one xdotool run; the test waits (on
// the window's own loop) until SDL reports the pointer where the gesture put it, with the
// button as it left it, and only then checks the rack: SDL updates that state as it reads the
// X events, and the backend hands every event read to the window before the loop's timers run.
#include <SDL.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/KeyboardDelegate.h"
#include "app/KeyboardView.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/render/AudioEngine.h"
#include "host/rack/AudioRack.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/Window.h"
#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"
#include "support/XvfbServer.h"

namespace orvo::app {
namespace {

using ui::Point;

constexpr float kKeyboardHeight = 200.0f;  // the keyboard's frame in the touch tests, at the window's bottom
constexpr int kWindowScale = 2;            // window pixels per point: the letterbox mapping takes part
constexpr const char* kWindowTitle = "OrvoKeyboardXvfbTest";
constexpr int32_t kPerformer = 1;          // not 0: the keys must reach the keyboard's own performer
constexpr double kPollSeconds = 0.02;      // how often the window's loop looks at the gesture
constexpr double kRetrySeconds = 1.0;      // before the first gesture is sent again
constexpr double kStepSeconds = 30.0;      // for one gesture on a busy machine

class FixedDelegate final : public KeyboardDelegate {
public:
    int32_t getInstrument() override { return 0; }
    bool isTransPerformer(KeyboardView*) override { return false; }
    int32_t getPerformerIdxForKeyboardView(KeyboardView*) override { return kPerformer; }
};

enum class Button { Up, Down };

// One gesture: where the pointer goes (in window points; none: it stays) and the state the
// button is left in; prepare runs before it is sent, check once the window has seen it.
struct Gesture {
    std::string name;
    std::function<Point()> target;
    Button button = Button::Up;
    std::function<void()> prepare;
    std::function<void()> check;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
};

// A phone window of the SDL backend holding the keyboard at its bottom, playing on a rack with
// a synthesizer in slot 0 and three performers, on a private X server.
class KeyboardXvfbTest : public ::testing::Test, public ui::ApplicationDelegate {
protected:
    void SetUp() override {
        const std::string xvfb = test::ChildProcess::findOnPath("Xvfb");
        xdotool = test::ChildProcess::findOnPath("xdotool");
        if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps)";
        ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
        server.useForSdl(env);
        rack.setEngine(&engine);
        rack.setCountPerformer(3);
        rack.setInstruments(0, 0, 1);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
    }
    void TearDown() override {
        if (keys) keys->allKeysOffSource(KeySource::Screen);
    }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        const float height = app.window().size().height;
        keys = std::make_shared<KeyboardView>(ui::Rect{0, height - kKeyboardHeight, 100, kKeyboardHeight}, rack,
                                              [this] { return sampleTime; });
        app.window().addSubview(keys);
        keys->setDelegate(&delegate);
        keys->awakeFromInterface();
        scrollLeftmost();
        return true;
    }

    // White key e of the view (from its left) at fraction a of its width and depth g of the
    // keys, in window points.
    std::function<Point()> key(int32_t e, float a = 0.5f, float g = 0.9f) {
        return [this, e, a, g] {
            const float h = keys->bounds().size.height;
            const float top = h * (1.0f - keys->relKeysHeight());
            const Point p{(static_cast<float>(e) + a) * keys->whiteKeyWidth(), top + g * h * keys->relKeysHeight()};
            return keys->convertPointToView(p, nullptr);
        };
    }
    // Where the window put the pointer last, in window points (what its touches carry).
    Point pointerPoint() const { return viewport.toLogical(Point{static_cast<float>(pointer.x), static_cast<float>(pointer.y)}); }
    // The key and velocity the view finds at the pointer.
    int32_t noteAtPointer(float* velocity = nullptr) const {
        const Point p = keys->convertPointFromView(pointerPoint(), nullptr);
        return keys->calcKeyForPoint(p.x, p.y, velocity) + KeyboardView::kTransposition;
    }

    bool on(int32_t note, int32_t performer = kPerformer) const {
        return rack.isKeyOn(static_cast<uint16_t>(note), performer);
    }
    int countOn(int32_t performer = kPerformer) const {
        int n = 0;
        for (int32_t k = 0; k < 128; ++k) n += on(k, performer) ? 1 : 0;
        return n;
    }
    float velocityOf(int32_t note) const { return rack.getPerformer(kPerformer)->getKey(note).velocity; }
    void scrollLeftmost() { keys->setVirtualCenter(keys->maxVirtualCenterX()); }  // white key 0 is C, note 36

    // Opens the window, sends the gestures one after the other and checks each; returns once
    // all ran or one did not arrive in time (a failure).
    void play(const std::vector<Gesture>& script) {
        RunLoop loop;
        ui::ApplicationOptions options;
        options.idiom = ui::Idiom::Phone;
        const ui::Size logical = ui::logicalSize(options.idiom);
        ui::SdlWindowOptions window;
        window.title = kWindowTitle;
        window.width = static_cast<int>(logical.width) * kWindowScale;
        window.height = static_cast<int>(logical.height) * kWindowScale;
        viewport = ui::Viewport::fit(logical, window.width, window.height);
        ui::Application app(options, std::make_unique<ui::SdlBackend>(window), loop);

        // First the pointer comes into the window, above the keyboard: sent again until the
        // window sees it, since xdotool may find the window before it takes input.
        std::vector<Gesture> gestures;
        gestures.push_back(Gesture{"the pointer enters the window", [logical] { return Point{0.5f * logical.width, 20.0f}; },
                                   Button::Up, nullptr, [&, this] {
                                       SDL_Window* w = SDL_GetMouseFocus();
                                       int ww = 0, wh = 0;
                                       if (w != nullptr) SDL_GetWindowSize(w, &ww, &wh);
                                       EXPECT_EQ(ww, window.width) << "the window's geometry is not the one asked for";
                                       EXPECT_EQ(wh, window.height);
                                       EXPECT_EQ(countOn(), 0);
                                   }});
        gestures.insert(gestures.end(), script.begin(), script.end());

        test::ChildProcess sender;
        size_t index = 0;
        bool sent = false;
        double stepStart = 0.0;
        double sentAt = 0.0;
        bool buttonDown = false;
        std::string failure;
        bool moves = false;
        bool spawned = false;
        const auto send = [&](bool down) {
            std::vector<std::string> args;
            // Not to where the pointer is already: xdotool's --sync would wait for a motion.
            if (moves) {
                args = {"search", "--sync", "--onlyvisible", "--name", kWindowTitle, "mousemove", "--window", "%1", "--sync",
                        std::to_string(pointer.x), std::to_string(pointer.y)};
            }
            if (down != buttonDown) {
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
            const double now = loop.now();
            if (!sent) {
                if (g.prepare) g.prepare();
                moves = false;
                if (g.target) {
                    const Point p = viewport.toPixel(g.target());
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
                    << ", button " << (down ? "down" : "up") << ") within " << kStepSeconds << " s";
                failure = why.str();
            }
        });
        app.run(*this);
        tick->invalidate();
        sender.stop();
        EXPECT_TRUE(failure.empty()) << failure;
        EXPECT_EQ(index, gestures.size()) << "the window closed before the script ended";
    }

    test::XvfbServer server;
    test::ScopedEnv env;
    std::string xdotool;
    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
    FixedDelegate delegate;
    std::shared_ptr<KeyboardView> keys;
    int64_t sampleTime = 1000;
    ui::Viewport viewport;
    PixelPoint pointer;  // where the last gesture put the pointer, in window pixels
};

TEST_F(KeyboardXvfbTest, PointerPressPlaysTheKeyUnderItUntilReleased) {
    struct Case {
        const char* name;
        std::function<Point()> at;
        int32_t note;
    };
    const Case cases[] = {
        {"C, the leftmost white key", key(0), 36},
        {"F, low on the key", key(3, 0.5f, 0.95f), 41},
        {"D, between the black keys", key(1, 0.5f, 0.3f), 38},
        {"C#, the black key left of D", key(1, 0.1f, 0.3f), 37},
    };
    std::vector<Gesture> script;
    for (const Case& c : cases) {
        script.push_back(Gesture{std::string("press ") + c.name, c.at, Button::Down, nullptr, [this, c] {
                                     float velocity = 0.0f;
                                     EXPECT_EQ(noteAtPointer(&velocity), c.note);
                                     EXPECT_TRUE(on(c.note));
                                     EXPECT_EQ(countOn(), 1);
                                     EXPECT_EQ(countOn(0), 0);  // only the keyboard's performer plays
                                     EXPECT_EQ(keys->countKeysDown(), 1);
                                     // The velocity of the depth the window reported.
                                     EXPECT_FLOAT_EQ(velocityOf(c.note), velocity);
                                 }});
        script.push_back(Gesture{std::string("release ") + c.name, nullptr, Button::Up, nullptr, [this] {
                                     EXPECT_EQ(countOn(), 0);
                                     EXPECT_EQ(keys->countKeysDown(), 0);
                                 }});
    }
    play(script);
}

TEST_F(KeyboardXvfbTest, SlideFollowsTheLock) {
    struct Case {
        const char* name;
        bool locked;
        int32_t from;       // white keys
        int32_t to;
        int32_t pressed;    // note of the press
        int32_t sounding;   // the one note sounding after the slide
        bool scrolls;       // whether the keyboard followed the pointer
    };
    const Case cases[] = {
        {"locked: the next key takes over", true, 0, 1, 36, 38, false},
        {"locked: two keys down", true, 4, 2, 43, 40, false},
        {"unlocked, under 50 points: the key stays", false, 0, 1, 36, 36, false},
        {"unlocked, past 50 points: the keyboard scrolls", false, 4, 2, 43, 43, true},
    };
    std::vector<Gesture> script;
    auto origin = std::make_shared<float>(0.0f);
    auto pressedAt = std::make_shared<Point>();
    for (const Case& c : cases) {
        script.push_back(Gesture{std::string(c.name) + ", press", key(c.from), Button::Down,
                                 [this, c] {
                                     keys->setLocked(c.locked);
                                     scrollLeftmost();
                                 },
                                 [this, c, origin, pressedAt] {
                                     EXPECT_TRUE(on(c.pressed));
                                     EXPECT_EQ(countOn(), 1);
                                     *origin = keys->frame().origin.x;
                                     *pressedAt = pointerPoint();
                                 }});
        script.push_back(Gesture{std::string(c.name) + ", slide", key(c.to), Button::Down, nullptr,
                                 [this, c, origin, pressedAt] {
                                     EXPECT_TRUE(on(c.sounding));
                                     EXPECT_EQ(countOn(), 1);  // a key taken over by the slide has ended
                                     EXPECT_EQ(keys->countKeysDown(), 1);
                                     const float moved = c.scrolls ? pointerPoint().x - pressedAt->x : 0.0f;
                                     EXPECT_NEAR(keys->frame().origin.x, *origin + moved, 1e-3);
                                 }});
        script.push_back(Gesture{std::string(c.name) + ", release", nullptr, Button::Up, nullptr, [this] {
                                     EXPECT_EQ(countOn(), 0);
                                     EXPECT_EQ(keys->countKeysDown(), 0);
                                 }});
    }
    play(script);
}

TEST_F(KeyboardXvfbTest, HoldLatchesUntilTheKeyIsPressedAgain) {
    const auto held = [this](int32_t note, int32_t slots) {
        return [this, note, slots] {
            EXPECT_TRUE(on(note));
            EXPECT_EQ(keys->countKeysDown(), slots);
        };
    };
    play({
        Gesture{"press C", key(0), Button::Down, [this] { keys->setHold(true); }, held(36, 1)},
        Gesture{"release C: latched", nullptr, Button::Up, nullptr, held(36, 1)},
        Gesture{"press C again: the latched key is taken over", key(0), Button::Down, nullptr, held(36, 1)},
        Gesture{"release C: let go", nullptr, Button::Up, nullptr,
                [this] {
                    EXPECT_EQ(countOn(), 0);
                    EXPECT_EQ(keys->countKeysDown(), 0);
                }},
        Gesture{"press E", key(2), Button::Down, nullptr, held(40, 1)},
        Gesture{"release E: latched", nullptr, Button::Up, nullptr, held(40, 1)},
        Gesture{"press G", key(4), Button::Down, nullptr, held(43, 2)},
        Gesture{"release G: both latched", nullptr, Button::Up, nullptr,
                [this] {
                    EXPECT_TRUE(on(40) && on(43));
                    EXPECT_EQ(countOn(), 2);
                }},
    });
    keys->setHold(false);  // lets go of everything latched
    EXPECT_EQ(countOn(), 0);
    EXPECT_EQ(keys->countKeysDown(), 0);
}

}  // namespace
}  // namespace orvo::app
