// The on-screen keyboard in a real X window: pointer presses, slides and releases sent by
// xdotool to the SDL backend under a private Xvfb play the keys on the rack as the keyboard's
// touch tests define (the window and the gestures: support/XvfbPointerTest.h).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/KeyboardDelegate.h"
#include "app/KeyboardView.h"
#include "engine/perf/AudioPerformer.h"
#include "host/rack/AudioRack.h"
#include "support/SynthRack.h"
#include "support/XvfbPointerTest.h"

namespace orvo::app {
namespace {

using test::Button;
using test::Gesture;
using ui::Point;

constexpr float kKeyboardHeight = 200.0f;  // the keyboard's frame in the touch tests, at the window's bottom
constexpr int32_t kPerformer = 1;          // not 0: the keys must reach the keyboard's own performer

class FixedDelegate final : public KeyboardDelegate {
public:
    int32_t getInstrument() override { return 0; }
    bool isTransPerformer(KeyboardView*) override { return false; }
    int32_t getPerformerIdxForKeyboardView(KeyboardView*) override { return kPerformer; }
};

// A phone window of the SDL backend holding the keyboard at its bottom, playing on a rack with
// a synthesizer in slot 0 and three performers, on a private X server.
class KeyboardXvfbTest : public test::XvfbPointerTest {
protected:
    KeyboardXvfbTest() : XvfbPointerTest("OrvoKeyboardXvfbTest") {}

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

    // No key sounds before the script.
    void checkStart() override { EXPECT_EQ(countOn(), 0); }

    test::SynthRack synth;
    AudioRack& rack = synth.rack;
    FixedDelegate delegate;
    std::shared_ptr<KeyboardView> keys;
    int64_t sampleTime = 1000;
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
