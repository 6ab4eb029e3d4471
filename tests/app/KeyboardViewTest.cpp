// Tests of the on-screen keyboard played on a real rack: keys and velocities, fingers, hold,
// slides, scrolling, the expression drive, MIDI keys, cancelled touches and the overview strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "ControlsTestSupport.h"
#include "app/DualKeyboardView.h"
#include "app/KeyboardSettings.h"
#include "app/KeyboardView.h"
#include "app/OverviewButton.h"
#include "app/ViewRegistration.h"
#include "engine/perf/AudioPerformer.h"
#include "engine/render/AudioEngine.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"

using namespace orvo;

namespace orvo::app {
namespace {

namespace fs = std::filesystem;
using ui::Point;
using ui::Rect;

// Lays out the screen: the keyboard covers the lowest 200 points of a 320-point-high main view, so
// its own y of 0 is window y 120. Several tests rely on that offset when they give window points
// directly.
constexpr float kScreenWidth = 480.0f;   // the phone's logical width
constexpr float kKeyboardHeight = 200.0f;

// Answers the keyboard's questions about what it plays. The fields are public so that a test can
// change the answer after loading, as the test of performer 1 does.
class FakeDelegate final : public KeyboardDelegate {
public:
    int32_t getInstrument() override { return 0; }
    bool isTransPerformer(KeyboardView*) override { return trans; }
    int32_t getPerformerIdxForKeyboardView(KeyboardView*) override { return performer; }
    bool trans = false;
    int32_t performer = 0;
};

// Keeps the last viewport the keyboard reported. The fields start at -1, which no valid report
// gives, so a missing call cannot pass for a report of 0.
class RecordingListener final : public KeyboardViewListener {
public:
    void viewportChangedLeft(float l, float w) override {
        left = l;
        width = w;
        ++calls;
    }
    float left = -1.0f;
    float width = -1.0f;
    int calls = 0;
};

// A phone screen holding a keyboard in a main view, playing on a rack with a synthesizer in
// slot 0 and three performers; settings in a temporary file, given to the keyboard as its
// screen gives them.
class KeyboardTest : public ::testing::Test {
protected:
    // Order matters here: the settings object works on the defaults store, so that comes first,
    // and the rack gets its engine before performers are set up on it. The keyboard is left to
    // load(), so that a test can store settings first.
    void SetUp() override {
        // Process number and test name together keep tests that run at the same time in separate
        // processes from sharing one settings file.
        path = fs::temp_directory_path() /
               ("keyboard_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".plist");
        // A file left by an interrupted run with the same name would otherwise supply stored
        // settings where the test expects the registered defaults.
        fs::remove(path);
        defaults = std::make_unique<UserDefaults>(path.string());
        UserDefaults::setShared(defaults.get());
        settings = std::make_unique<KeyboardSettings>(*defaults);
        settings->registerDefaults();
        rack.setEngine(&engine);
        rack.setCountPerformer(3);
        rack.setInstruments(0, 0, 1);
        for (int32_t p = 0; p < 3; ++p) rack.initPerformer(p, 0, 0, 128);
        mainView = harness.add(std::make_shared<ui::View>(Rect{0, 0, kScreenWidth, 320}));
    }
    // Lets go of screen keys while the rack still exists, then clears the shared defaults pointer
    // before the fixture's own store is destroyed. Keys pressed from other sources have to be
    // released by the test itself.
    void TearDown() override {
        if (keys) keys->allKeysOffSource(KeySource::Screen);
        UserDefaults::setShared(nullptr);
        fs::remove(path);
    }

    // Builds a keyboard of the given class and makes it the one the helpers below work on. The
    // width of 100 is a placeholder: with the default settings the loaded view is 1381 points
    // wide. Rack, clock, delegate and settings are all in place before awakeFromInterface, as they
    // would be when a screen has finished setting up its view.
    template <class View = KeyboardView>
    std::shared_ptr<View> load() {
        auto view = std::make_shared<View>(Rect{0, 320 - kKeyboardHeight, 100, kKeyboardHeight});
        mainView->addSubview(view);
        view->setRack(&rack);
        // Reads the fixture's field at each call instead of copying it, so a note pressed without
        // an explicit time gets whatever sampleTime holds then.
        view->setSampleClock([this] { return sampleTime; });
        view->setDelegate(&delegate);
        settings->applyTo(*view);
        view->awakeFromInterface();
        keys = view;
        return view;
    }

    // A point of the keyboard's own coordinates, in the window's.
    Point onScreen(Point p) const { return keys->convertPointToView(p, nullptr); }
    // The point of white key e (from the view's left) at fraction a of its width and depth g.
    Point keyPoint(int32_t e, float a, float g) const {
        // Keys fill just the lower relKeysHeight part of the view, so depth 0 is their top edge
        // and depth 1 the view's bottom. With keys over 87% of the height, top is 26 and a depth
        // of 0.9 gives y = 26 + 0.9 * 174 = 182.6. Across, key 2 at 0.5 is 2.5 white-key widths
        // from the left.
        const float top = kKeyboardHeight * (1.0f - keys->relKeysHeight());
        return Point{(static_cast<float>(e) + a) * keys->whiteKeyWidth(), top + g * kKeyboardHeight * keys->relKeysHeight()};
    }
    // Asks the rack, not the view, whether a note sounds. Tests compare this with the view's count
    // of keys down to catch a note without a slot or a slot without a note.
    bool on(int32_t note, int32_t performer = 0) const { return rack.isKeyOn(static_cast<uint16_t>(note), performer); }
    // Goes through the whole range of 128 notes, so a stray note shows up even where the test did
    // not expect one. A note counts once, however many slots hold it.
    int countOn(int32_t performer = 0) const {
        int n = 0;
        for (int32_t k = 0; k < 128; ++k) n += on(k, performer) ? 1 : 0;
        return n;
    }
    // The virtual centre falls as the keyboard moves to higher notes, so its maximum is the low
    // end, where white key 0 is C, note 36. Tests that name notes by white key call this first.
    void scrollLeftmost() { keys->setVirtualCenter(keys->maxVirtualCenterX()); }

    fs::path path;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<KeyboardSettings> settings;
    std::mutex lock;
    AudioEngine engine{44100.0f, 2, 256, 128, 8};
    AudioRack rack{lock};
    test::ControlHarness harness{ui::Idiom::Phone};
    std::shared_ptr<ui::View> mainView;
    // Null until load() runs or a test sets it; the point helpers and scrollLeftmost need it.
    std::shared_ptr<KeyboardView> keys;
    FakeDelegate delegate;
    int64_t sampleTime = 1000;
};

// Stored values have to be written before load(), which applies them. Size step 2 gives 1657
// points, shared by 31 white keys. The velocity, hold and expression checks cover values this test
// does not store; -1 means that no expression parameter is chosen.
TEST_F(KeyboardTest, LoadTakesWidthAndSettings) {
    defaults->setInt(KeyboardView::kKeyboardSizeKey, 2);
    defaults->setBool(KeyboardView::kKeyboardLockKey, true);
    load();
    EXPECT_FLOAT_EQ(keys->frame().size.width, 1657.0f);
    EXPECT_FLOAT_EQ(keys->whiteKeyWidth(), 1657.0f / 31.0f);
    EXPECT_FLOAT_EQ(keys->relKeysHeight(), KeyboardView::kPhoneKeysHeight);
    EXPECT_TRUE(keys->isLocked());
    EXPECT_TRUE(keys->useVelocity());
    EXPECT_FALSE(keys->isHold());
    EXPECT_EQ(keys->expressionParamIdx(), -1);
}

// The two stored values are limited differently. A size outside 0 to 3 goes to the nearest step: 9
// gives 1900 points and -4 gives 1150. A position that is not finite or out of range goes back to
// 0, the low end: 10.5 octaves does not become the high end.
TEST_F(KeyboardTest, BadStoredSizeAndPositionAreLimited) {
    struct Case {
        int32_t size;
        float position;
        float width;
        float octaves;  // position read back
    };
    const Case cases[] = {
        {9, std::numeric_limits<float>::quiet_NaN(), 1900.0f, 0.0f},
        {-4, -1.0f, 1150.0f, 0.0f},
        {1, 10.5f, 1381.0f, 0.0f},
        {1, std::numeric_limits<float>::infinity(), 1381.0f, 0.0f},
        {0, 2.0f, 1150.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        defaults->setInt(KeyboardView::kKeyboardSizeKey, c.size);
        defaults->setFloat(KeyboardView::kScrollPositionKey, c.position);
        auto view = load();
        EXPECT_FLOAT_EQ(view->frame().size.width, c.width);
        // Scroll position is the distance from the low end in octaves. It is taken from the
        // maximum because the virtual centre shrinks as the position grows.
        EXPECT_NEAR((view->maxVirtualCenterX() - view->getVirtualCenter()) / view->octaveWidth(), c.octaves, 1e-4);
        // Each row loads a further keyboard into the same main view, so the old one has to go
        // before the next is added.
        view->removeFromSuperview();
    }
}

// calcKeyForPoint counts from 0 at the lowest note, hence the 36 added here and in later tests.
// White key 30 is the last of 31: four octaves and two white keys above C, which is 52 semitones
// or note 88 at the low end. At the high end the same key gives 112, so scrolling also renumbers
// the view's keys by two octaves.
TEST_F(KeyboardTest, ScrollEndsShowNotes36And112) {
    load();
    scrollLeftmost();
    EXPECT_EQ(keys->calcKeyForPoint(keyPoint(0, 0.5f, 0.9f).x, keyPoint(0, 0.5f, 0.9f).y) + 36, 36);
    EXPECT_FLOAT_EQ(keys->frame().origin.x, 0.0f);
    keys->setVirtualCenter(keys->minVirtualCenterX());
    EXPECT_EQ(keys->calcKeyForPoint(keyPoint(30, 0.5f, 0.9f).x, keyPoint(30, 0.5f, 0.9f).y) + 36, 112);
    EXPECT_FLOAT_EQ(keys->frame().origin.x + keys->frame().size.width, kScreenWidth);
}

// Checks each point twice: by asking the view for key and velocity, then by a real touch through
// the window. The touch must sound exactly that one note and leave neither note nor slot behind.
TEST_F(KeyboardTest, TouchPointsPlayKeysWithVelocities) {
    load();
    scrollLeftmost();  // view key 0 at the left: white key 1 is D (note 38)
    struct Case {
        int32_t whiteKey;
        float fraction;
        float depth;
        bool useVelocity;
        int32_t note;
        float velocity;
    };
    const float blackEdge = 0.665f;  // just above the end of the black-key zone
    // Velocity is 1.15 times the squared depth, capped at 1. On a black key depth is measured
    // against its own zone, 0.666 of the key height, so the same depth plays harder there: at 0.3,
    // D gives 0.1035 and C# about 0.233. With velocity off, both kinds give 0.646875, which is the
    // formula at a depth of 0.75.
    const Case cases[] = {
        {1, 0.25f, 0.3f, true, 38, 0.3f * 0.3f * 1.15f},  // D between the black keys
        {1, 0.1f, 0.3f, true, 37, 1.15f * (0.3f / 0.666f) * (0.3f / 0.666f)},  // C#
        {1, 0.9f, 0.3f, true, 39, 1.15f * (0.3f / 0.666f) * (0.3f / 0.666f)},  // D#
        {1, 0.1f, 0.8f, true, 38, 0.8f * 0.8f * 1.15f},  // lower third: D wherever
        {0, 0.5f, 1.0f, true, 36, 1.0f},                 // very bottom: 1.15 capped
        {0, 0.5f, 0.5f, true, 36, 0.2875f},
        {1, 0.1f, blackEdge, true, 37, std::min(1.0f, 1.15f * (blackEdge / 0.666f) * (blackEdge / 0.666f))},
        {0, 0.5f, 0.0f, true, 36, 0.01f * 0.01f * 1.15f},  // the top edge: the depth floor
        {2, 0.3f, 0.2f, true, 39, 1.15f * (0.2f / 0.666f) * (0.2f / 0.666f)},  // E's left part: D#
        {3, 0.7f, 0.2f, true, 42, 1.15f * (0.2f / 0.666f) * (0.2f / 0.666f)},  // F's right part: F#
        {6, 0.5f, 0.2f, true, 47, 0.2f * 0.2f * 1.15f},  // B's middle
        {1, 0.1f, 0.3f, false, 37, 0.646875f},
        {0, 0.5f, 0.95f, false, 36, 0.646875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.whiteKey << " at " << c.fraction << ", " << c.depth);
        keys->setUseVelocity(c.useVelocity);
        const Point p = keyPoint(c.whiteKey, c.fraction, c.depth);
        // Starts outside the valid range, so a call that left the velocity unwritten would fail
        // the comparison.
        float velocity = -1.0f;
        EXPECT_EQ(keys->calcKeyForPoint(p.x, p.y, &velocity) + 36, c.note);
        EXPECT_NEAR(velocity, c.velocity, 1e-5);
        // The same point touched (kept inside the window's edge).
        const Point t = onScreen(keyPoint(c.whiteKey, c.fraction, std::clamp(c.depth, 0.01f, 0.99f)));
        harness.down(t, 1.0);
        EXPECT_TRUE(on(c.note));
        EXPECT_EQ(countOn(), 1);
        harness.up(t, 1.1);
        EXPECT_EQ(countOn(), 0);
        EXPECT_EQ(keys->countKeysDown(), 0);
    }
}

// The point's y of 5 lies above the first key row at about 26. The press must take no slot, and
// the later release of a finger that holds nothing must pass without effect.
TEST_F(KeyboardTest, TouchAboveTheKeysIsIgnored) {
    load();
    harness.down(onScreen(Point{10, 5}), 1.0);  // the top 13% of a phone keyboard holds no keys
    EXPECT_EQ(keys->countKeysDown(), 0);
    EXPECT_EQ(countOn(), 0);
    harness.up(onScreen(Point{10, 5}), 1.1);
}

// The last argument is the finger's number. White keys 0, 2 and 4 are C, E and G, notes 36, 40 and
// 43. The middle finger lifts first, which shows that a release follows its finger and not the
// order of the presses.
TEST_F(KeyboardTest, SeveralFingersPlayTogether) {
    load();
    scrollLeftmost();
    harness.down(onScreen(keyPoint(0, 0.5f, 0.9f)), 1.0, 1);
    harness.down(onScreen(keyPoint(2, 0.5f, 0.9f)), 1.0, 2);
    harness.down(onScreen(keyPoint(4, 0.5f, 0.9f)), 1.0, 3);
    EXPECT_TRUE(on(36) && on(40) && on(43));
    EXPECT_EQ(keys->countKeysDown(), 3);
    harness.up(onScreen(keyPoint(2, 0.5f, 0.9f)), 1.2, 2);
    EXPECT_TRUE(on(36) && !on(40) && on(43));
    harness.up(onScreen(keyPoint(0, 0.5f, 0.9f)), 1.3, 1);
    harness.up(onScreen(keyPoint(4, 0.5f, 0.9f)), 1.3, 3);
    EXPECT_EQ(countOn(), 0);
    EXPECT_EQ(keys->countKeysDown(), 0);
}

// A cancelled touch has to end its note like a lifted finger, or the note would sound on with
// nobody to release it. First one finger is cancelled by number, leaving A (45) sounding, then the
// window cancels the rest.
TEST_F(KeyboardTest, CancelledTouchesReleaseTheirKeys) {
    load();
    scrollLeftmost();
    harness.down(onScreen(keyPoint(0, 0.5f, 0.9f)), 1.0, 1);
    harness.down(onScreen(keyPoint(5, 0.5f, 0.9f)), 1.0, 2);
    harness.cancel(1.1, 1);
    EXPECT_FALSE(on(36));
    EXPECT_TRUE(on(45));
    harness.window.cancelAllTouches(1.2);
    EXPECT_EQ(countOn(), 0);
    EXPECT_EQ(keys->countKeysDown(), 0);
}

TEST_F(KeyboardTest, HoldLatchesUntilTheKeyIsPressedAgain) {
    load();
    scrollLeftmost();
    keys->setHold(true);
    const Point c = onScreen(keyPoint(0, 0.5f, 0.9f));
    // In hold mode the first release leaves both note and slot in place. The next press on that
    // key reuses the slot, and it is the release after it that ends the note, so one key goes
    // through press, latch, take over and end.
    harness.down(c, 1.0);
    harness.up(c, 1.1);
    EXPECT_TRUE(on(36));
    EXPECT_EQ(keys->countKeysDown(), 1);
    harness.down(c, 1.2);  // takes the latched key over: no second note
    EXPECT_TRUE(on(36));
    EXPECT_EQ(keys->countKeysDown(), 1);
    harness.up(c, 1.3);
    EXPECT_FALSE(on(36));
    EXPECT_EQ(keys->countKeysDown(), 0);

    // Two different keys can be latched at once on a performer that is not mono; the mono case
    // follows in the next test.
    harness.down(c, 1.4);
    harness.up(c, 1.5);
    harness.down(onScreen(keyPoint(2, 0.5f, 0.9f)), 1.6);
    harness.up(onScreen(keyPoint(2, 0.5f, 0.9f)), 1.7);
    EXPECT_TRUE(on(36) && on(40));
    keys->setHold(false);  // lets go of everything latched
    EXPECT_EQ(countOn(), 0);
    EXPECT_EQ(keys->countKeysDown(), 0);
}

// On a mono performer a new key replaces the latched one. After C, E and G are tapped in turn, G
// (43) alone may keep a slot: slots left for 36 and 40 would show keys as held that no longer
// sound.
TEST_F(KeyboardTest, HoldWithMonoPerformerKeepsOnlyTheNewKey) {
    load();
    scrollLeftmost();
    rack.setMono(0);
    keys->setHold(true);
    for (int32_t e : {0, 2, 4}) {
        const Point p = onScreen(keyPoint(e, 0.5f, 0.9f));
        harness.down(p, 1.0);
        harness.up(p, 1.1);
    }
    EXPECT_EQ(keys->countKeysDown(), 1);
    EXPECT_TRUE(keys->isKeyDown(43));
    EXPECT_TRUE(on(43));
    EXPECT_FALSE(on(36));
    keys->setHold(false);
    EXPECT_EQ(countOn(), 0);
}

TEST_F(KeyboardTest, LockedKeyboardSlidesFromKeyToKey) {
    load();
    scrollLeftmost();
    // Goes through the settings object, not the view, so the lock must reach both the view and the
    // stored defaults.
    settings->setLocked(*keys, true);
    EXPECT_TRUE(defaults->getBool(KeyboardView::kKeyboardLockKey));
    const float x0 = keys->frame().origin.x;
    harness.down(onScreen(keyPoint(0, 0.5f, 0.9f)), 1.0);
    // Moves a whole white key at a time, from C to G. Count and slots are checked after every
    // step, since a late release would show as two notes for just one step.
    for (int32_t e = 1; e <= 4; ++e) {
        harness.move(onScreen(keyPoint(e, 0.5f, 0.9f)), 1.0 + 0.1 * e);
        EXPECT_EQ(countOn(), 1) << e;  // each key ends as the next begins
        EXPECT_EQ(keys->countKeysDown(), 1);
    }
    EXPECT_TRUE(on(43));
    EXPECT_FLOAT_EQ(keys->frame().origin.x, x0);  // a locked keyboard does not scroll
    // A finger sliding off the view's left edge plays the edge key.
    harness.move(onScreen(Point{-3.0f * keys->whiteKeyWidth(), keyPoint(0, 0.5f, 0.9f).y}), 1.9);
    EXPECT_TRUE(on(36));
    EXPECT_EQ(countOn(), 1);
    // The finger lifts over white key 4 although it last played key 0. The key it holds must end,
    // and the key under the lifting point must not be left on.
    harness.up(onScreen(keyPoint(4, 0.5f, 0.9f)), 2.0);
    EXPECT_EQ(countOn(), 0);
    EXPECT_EQ(keys->countKeysDown(), 0);
}

// Combines both modes: sliding off a key must end it at once, even though hold would latch it on a
// real release. Of C, D and E, just E (40) is latched when the finger lifts.
TEST_F(KeyboardTest, LockedSlideInHoldModeLeavesNothingBehind) {
    load();
    scrollLeftmost();
    keys->setLocked(true);
    keys->setHold(true);
    harness.down(onScreen(keyPoint(0, 0.5f, 0.9f)), 1.0);
    harness.move(onScreen(keyPoint(1, 0.5f, 0.9f)), 1.1);
    harness.move(onScreen(keyPoint(2, 0.5f, 0.9f)), 1.2);
    harness.up(onScreen(keyPoint(2, 0.5f, 0.9f)), 1.3);
    EXPECT_EQ(countOn(), 1);  // the last key stays latched, the slid-over ones ended
    EXPECT_TRUE(on(40));
    keys->setHold(false);
    EXPECT_EQ(countOn(), 0);
}

TEST_F(KeyboardTest, UnlockedFingerScrollsAfter50Points) {
    load();
    // Starts two octaves in from the low end, so the keyboard has room to follow the finger to the
    // right without being stopped at its limit.
    keys->setVirtualCenter(keys->maxVirtualCenterX() - 2.0f * keys->octaveWidth());
    const Point start = keyPoint(10, 0.5f, 0.9f);
    // Converted once, before anything moves. The view slides under the finger, so converting the
    // same key point again after scrolling would give a different place in the window.
    const Point screenStart = onScreen(start);
    const float x0 = keys->frame().origin.x;
    harness.down(screenStart, 1.0);
    ASSERT_EQ(countOn(), 1);
    harness.move(Point{screenStart.x + 49.0f, screenStart.y}, 1.1);
    EXPECT_FLOAT_EQ(keys->frame().origin.x, x0);
    // At the threshold the keyboard catches up by the full 50 points rather than by the excess
    // over 49, so the key the finger started on is under it again.
    harness.move(Point{screenStart.x + 50.0f, screenStart.y}, 1.2);
    EXPECT_FLOAT_EQ(keys->frame().origin.x, x0 + 50.0f);
    harness.move(Point{screenStart.x + 60.0f, screenStart.y}, 1.3);  // follows the finger now
    EXPECT_FLOAT_EQ(keys->frame().origin.x, x0 + 60.0f);
    EXPECT_EQ(countOn(), 1);  // the key keeps sounding while scrolling
    harness.up(Point{screenStart.x + 60.0f, screenStart.y}, 1.4);
    EXPECT_EQ(countOn(), 0);
}

TEST_F(KeyboardTest, ScrollingByOctavesShiftsTheKeys) {
    load();
    RecordingListener listener;
    // Set before the scroll below, because that scroll is what sends the first report. The
    // reported left edge runs from 0 at the low end to 1 at the high end, while the width is in
    // octaves.
    keys->setListener(&listener);
    scrollLeftmost();
    EXPECT_FLOAT_EQ(listener.left, 0.0f);
    EXPECT_NEAR(listener.width, kScreenWidth / keys->octaveWidth(), 1e-4);
    const Point p = keyPoint(0, 0.5f, 0.9f);
    // Converts a fixed window point afresh at each call, one point in from the left edge. Adding
    // 120 turns the keyboard's y into the window's, since the view starts there.
    const auto firstVisible = [&] {
        // The key at the screen's left edge.
        const Point v = keys->convertPointFromView(Point{1.0f, p.y + 120.0f}, nullptr);
        return keys->calcKeyForPoint(v.x, v.y) + 36;
    };
    EXPECT_EQ(firstVisible(), 36);
    keys->scrollOctInc();
    EXPECT_EQ(firstVisible(), 48);
    keys->scrollOctaves(2.0f);
    EXPECT_EQ(firstVisible(), 72);
    keys->scrollOctDec();
    EXPECT_EQ(firstVisible(), 60);
    for (int i = 0; i < 10; ++i) keys->scrollOctInc();  // stops at the top
    EXPECT_FLOAT_EQ(keys->getVirtualCenter(), keys->minVirtualCenterX());
    EXPECT_FLOAT_EQ(listener.left, 1.0f);
    // Saves the distance in octaves, not in points or as the listener's 0 to 1, so the stored
    // value keeps its meaning when the key width changes.
    settings->saveScrollPosition(*keys);
    EXPECT_NEAR(defaults->getFloat(KeyboardView::kScrollPositionKey),
                (keys->maxVirtualCenterX() - keys->minVirtualCenterX()) / keys->octaveWidth(), 1e-4);
}

TEST_F(KeyboardTest, ScrollToLowestKeyDownShowsIt) {
    load();
    // From every kind of position (octave shift -1, 0, +1) the lowest held key comes into view
    // near the screen's left edge.
    struct Case {
        float octaves;  // starting position
        int32_t lowest;
    };
    const Case cases[] = {{0.0f, 50}, {1.2f, 50}, {5.0f, 50}, {0.0f, 90}, {5.0f, 40}, {2.5f, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.octaves << " " << c.lowest);
        keys->setVirtualCenter(keys->maxVirtualCenterX() - c.octaves * keys->octaveWidth());
        // The higher key goes down first, so neither the first press nor the highest note is the
        // right answer. Both use the Program source, which lets one call at the end of the row
        // release them together.
        keys->pressKey(c.lowest + 5, 0.8f, sampleTime, KeySource::Program);
        keys->pressKey(c.lowest, 0.8f, sampleTime, KeySource::Program);
        keys->scrollToLowestKeyDown();
        const Point left = keys->convertPointFromView(Point{1.0f, 300.0f}, nullptr);
        const int32_t first = keys->calcKeyForPoint(left.x, left.y) + 36;
        // The first visible key may be the lowest held one or up to an octave below it. The exact
        // place depends on the starting position, so the test allows the range.
        EXPECT_LE(first, c.lowest);
        EXPECT_GE(first, c.lowest - 12);
        keys->allKeysOffSource(KeySource::Program);
        EXPECT_EQ(countOn(), 0);
    }
}

// Steps 2, 3, 0 and 1 follow the default of 1, wrapping after the widest. The position is kept in
// octaves: 1.5 octaves is about 468 points at a width of 1381 and about 561 at 1657, so keeping
// the points instead would shift the notes on screen.
TEST_F(KeyboardTest, WidthStepsCycleAndKeepThePosition) {
    load();
    keys->setVirtualCenter(keys->maxVirtualCenterX() - 1.5f * keys->octaveWidth());
    const float widths[] = {1657.0f, 1900.0f, 1150.0f, 1381.0f};
    for (float w : widths) {
        settings->increaseWidth(*keys);
        EXPECT_FLOAT_EQ(keys->frame().size.width, w);
        EXPECT_NEAR((keys->maxVirtualCenterX() - keys->getVirtualCenter()) / keys->octaveWidth(), 1.5f, 1e-4);
    }
    EXPECT_EQ(defaults->getInt(KeyboardView::kKeyboardSizeKey), 1);
}

TEST_F(KeyboardTest, VerticalMovementDrivesTheExpression) {
    load();
    scrollLeftmost();
    keys->setExpressionParamIdx(65);
    keys->setExpressionGroupIdx(0);
    // A value other than 0, so that the reset by the new key can be seen.
    rack.setParam({65, 0, 0}, 0.7f);
    const Point p = onScreen(keyPoint(3, 0.5f, 0.9f));
    harness.down(p, 1.0);
    EXPECT_FLOAT_EQ(rack.getParam({65, 0, 0}), 0.0f);  // every new key starts it at 0
    // Movement counts from the previous point, not from where the finger went down: 200 points
    // cover the full range and upward raises the value. So 100 up gives 0.5, a further 300 up
    // stops at 1, and 600 down stops at 0.
    harness.move(Point{p.x, p.y - 100.0f}, 1.1);
    EXPECT_NEAR(rack.getParam({65, 0, 0}), 0.5f, 1e-6);
    harness.move(Point{p.x, p.y - 400.0f}, 1.2);
    EXPECT_FLOAT_EQ(rack.getParam({65, 0, 0}), 1.0f);
    harness.move(Point{p.x, p.y + 200.0f}, 1.3);
    EXPECT_FLOAT_EQ(rack.getParam({65, 0, 0}), 0.0f);
    rack.setParam({65, 0, 0}, std::numeric_limits<float>::quiet_NaN());  // as a program may hold
    // The finger is still below its start but has moved up 100 points since the last event, which
    // adds 0.5. A stored value that is not a number counts as 0 here; adding to it would leave the
    // parameter stuck.
    harness.move(Point{p.x, p.y + 100.0f}, 1.4);
    EXPECT_FLOAT_EQ(rack.getParam({65, 0, 0}), 0.5f);
    harness.up(Point{p.x, p.y + 100.0f}, 1.5);
    EXPECT_EQ(countOn(), 0);
}

TEST_F(KeyboardTest, MidiKeysLightUpAndRelease) {
    load();
    scrollLeftmost();
    keys->pressKey(60, 0.9f, 2000, KeySource::Midi);
    EXPECT_TRUE(on(60));
    EXPECT_TRUE(keys->isKeyDown(60));
    const int32_t slot = keys->keyDownIdxForKey(60);
    ASSERT_GE(slot, 0);
    // Taken out of the slot before the release, because the release gives the slot back and the
    // layer's parent is checked again afterwards.
    const auto layer = keys->keyDown(slot).layer;
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->superlayer(), &keys->layer());
    // C of the third octave in view (view key 24 with octaveDelta -1 is white key 14).
    EXPECT_FLOAT_EQ(layer->frame().origin.x, 14.0f * keys->whiteKeyWidth());
    EXPECT_EQ(keys->getLowestKeyDownNumber(), 60);
    // Hold is switched on while the key is down. The release below must still end the note and
    // take its highlight out of the view.
    keys->setHold(true);  // MIDI keys are not latched
    keys->releaseKey(60, 2100, KeySource::Midi);
    EXPECT_FALSE(on(60));
    EXPECT_EQ(layer->superlayer(), nullptr);
    EXPECT_EQ(keys->getLowestKeyDownNumber(), -1);

    keys->pressKey(20, 0.5f, 2200, KeySource::Midi);  // below the keyboard: sounds, unlit
    EXPECT_TRUE(on(20));
    EXPECT_FALSE(keys->isKeyDown(20));
    // The note has a slot, so it can be released, but no highlight. That is why isKeyDown is false
    // while keyDownIdxForKey still finds it.
    EXPECT_FALSE(keys->keyDown(keys->keyDownIdxForKey(20)).layer);
    keys->releaseKey(20, 2300, KeySource::Midi);
    EXPECT_FALSE(on(20));
    EXPECT_EQ(keys->pressKey(200, 0.5f, std::nullopt, nullptr, 2400, KeySource::Midi), -1);
    EXPECT_EQ(keys->countKeysDown(), 0);
}

// Repeated presses of one note each take a slot of their own, so a single key can fill the table.
// One release frees one slot, which is why the clean-up needs as many releases as presses.
TEST_F(KeyboardTest, FullSlotTableRefusesPresses) {
    load();
    for (int i = 0; i < KeyboardView::kSlots; ++i) keys->pressKey(64, 0.5f, 3000, KeySource::Midi);
    EXPECT_EQ(keys->countKeysDown(), KeyboardView::kSlots);
    // This form counts keys from the lowest one, so 40 stands for note 40 + 36 = 76, the note
    // checked next. The result -1 means that no slot was taken.
    EXPECT_EQ(keys->pressKey(40, 0.5f, std::nullopt, nullptr, 3000, KeySource::Midi), -1);
    EXPECT_FALSE(on(76));  // refused: nothing sounds that no slot could release
    for (int i = 0; i < KeyboardView::kSlots; ++i) keys->releaseKey(64, 3100, KeySource::Midi);
    EXPECT_EQ(keys->countKeysDown(), 0);
    EXPECT_EQ(countOn(), 0);
}

TEST_F(KeyboardTest, WithoutDelegateLogsAndUsesZero) {
    load();
    keys->setDelegate(nullptr);
    // Writes out earlier messages before capturing starts. The second flush, further down, is
    // needed so that the expected message has reached the error stream when it is read.
    OrvoLogFlush();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(keys->getPerformerIdx(), 0);
    EXPECT_EQ(keys->getInstrument(), 0);
    OrvoLogFlush();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("KeyboardView without delegate!"), std::string::npos);
}

// The performer is changed after loading, so the keyboard has to ask its delegate at the press.
// Checking performer 0 as well shows that the note is not played on both.
TEST_F(KeyboardTest, PlaysTheDelegatesPerformer) {
    load();
    scrollLeftmost();
    delegate.performer = 1;
    const Point p = onScreen(keyPoint(0, 0.5f, 0.9f));
    harness.down(p, 1.0);
    EXPECT_TRUE(on(36, 1));
    EXPECT_FALSE(on(36, 0));
    harness.up(p, 1.1);
    EXPECT_EQ(countOn(1), 0);
}

TEST_F(KeyboardTest, HeldKeyShowsPressedPicture) {
    load();
    scrollLeftmost();
    const Point p = keyPoint(0, 0.5f, 0.9f);
    const ui::Rgba8 before = harness.pixel(onScreen(p));
    harness.down(onScreen(p), 1.0);
    const ui::Rgba8 lit = harness.pixel(onScreen(p));
    // Compares blue minus red, not brightness, because the pressed picture differs from the plain
    // one by its tint. After the release the pixel must match the first reading exactly.
    EXPECT_NE(before.b - before.r, lit.b - lit.r);
    harness.up(onScreen(p), 1.1);
    EXPECT_EQ(harness.pixel(onScreen(p)), before);
}

// A latched key has no finger left to end it, so taking the view off the screen must release it.
// The separate scroll name keeps this keyboard's stored position apart from the single keyboard's.
TEST_F(KeyboardTest, DualKeyboardReleasesItsKeysWhenTakenOff) {
    auto dual = load<DualKeyboardView>();
    EXPECT_STREQ(dual->getDefaultScrollName(), "Dual Keyboard Scroll Position");
    dual->setHold(true);
    dual->pressKey(60, 0.8f, 100, KeySource::Screen);
    dual->releaseKey(60, 110, KeySource::Screen);  // latched
    EXPECT_TRUE(on(60));
    dual->removeFromSuperview();
    EXPECT_EQ(countOn(), 0);
    EXPECT_EQ(dual->countKeysDown(), 0);
}

TEST_F(KeyboardTest, HoldPressOfAKeySoundingWithoutSlotPlaysItsOwnNote) {
    load();
    scrollLeftmost();
    // Sounds the note on the rack alone, so the keyboard has no slot for it. A press that looked
    // just at the rack would take this for a latched key.
    rack.keyOn(sampleTime, 36, 0.5f, 0, KeySource::Program);  // e.g. sequencer playback
    keys->setHold(true);
    const Point c = onScreen(keyPoint(0, 0.5f, 0.9f));
    harness.down(c, 1.0);
    ASSERT_EQ(keys->countKeysDown(), 1);
    // False means an ordinary press. Had it been treated as taking over a latched key, the release
    // below would end the note instead of latching it.
    EXPECT_FALSE(keys->keyDown(keys->keyDownIdxForKey(36)).holdRelease);
    EXPECT_TRUE(keys->keyDown(keys->keyDownIdxForKey(36)).layer);  // lit like any press
    harness.up(c, 1.1);
    EXPECT_TRUE(on(36));  // latched in its own slot
    keys->setHold(false);
    EXPECT_EQ(countOn(), 0);
    EXPECT_EQ(keys->countKeysDown(), 0);
}

// Uses the registration without a rack, which is enough to create the views. The casts check the
// class actually made, since makeView returns a general view.
TEST(KeyboardClassesTest, InterfaceFilesCanMakeTheKeyboards) {
    ui::InterfaceRegistry registry;
    registry.registerStandardClasses();
    registerKeyboardClasses(registry);
    EXPECT_TRUE(registry.isA("DualKeyboardView", "KeyboardView"));
    EXPECT_NE(std::dynamic_pointer_cast<DualKeyboardView>(registry.makeView("DualKeyboardView", Rect{0, 0, 10, 10})),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<OverviewButton>(registry.makeView("OverviewButton", Rect{0, 0, 10, 10})),
              nullptr);
}

// Goes without load(): rack and clock come from the registration, so setRack and setSampleClock
// are not called on the view.
TEST_F(KeyboardTest, KeyboardsFromInterfaceFilesPlayOnTheRackTheyAreGiven) {
    ui::InterfaceRegistry registry;
    registry.registerStandardClasses();
    registerKeyboardClasses(registry, rack, [this] { return sampleTime; });
    auto view = std::dynamic_pointer_cast<KeyboardView>(
        registry.makeView("DualKeyboardView", Rect{0, 320 - kKeyboardHeight, 100, kKeyboardHeight}));
    ASSERT_NE(view, nullptr);
    mainView->addSubview(view);
    view->setDelegate(&delegate);
    view->awakeFromInterface();
    // Lets TearDown reach this keyboard, since load() did not record it.
    keys = view;
    view->pressKey(60, KeySource::Program);
    EXPECT_TRUE(on(60));
    // The press gave no time of its own, so the note's time shows that the registered clock was
    // read.
    EXPECT_EQ(rack.getPerformer(0)->getKey(60).time, sampleTime);
    view->releaseKey(60, KeySource::Program);
    EXPECT_FALSE(on(60));
}

// Gives the overview strip its way back to the keyboard it scrolls.
class FakeOwner final : public KeysViewOwner {
public:
    KeyboardView* keysView() override { return keys; }
    KeyboardView* keys = nullptr;
};

// Tests both directions: the keyboard reports its viewport to the strip as listener, and a drag on
// the strip reaches the keyboard through the owner.
TEST_F(KeyboardTest, OverviewShowsAndMovesTheWindow) {
    load();
    auto strip = harness.add(std::make_shared<OverviewButton>(Rect{100, 10, 280, 50}));
    keys->setListener(strip.get());
    FakeOwner owner;
    owner.keys = keys.get();
    strip->setMainViewController(&owner);
    scrollLeftmost();
    EXPECT_FLOAT_EQ(strip->left(), 0.0f);
    // Scales from the strip's own 270 units to its drawn width. Its keys begin 12 units in and an
    // octave takes 38, so a 480-point screen at the default size, about 1.54 octaves, is about
    // 58.5 units wide.
    const float z = strip->innerRect().size.width / 270.0f;
    EXPECT_NEAR(strip->windowRect().origin.x, strip->innerRect().origin.x + 12.0f * z, 1e-4);
    EXPECT_NEAR(strip->windowRect().size.width, z * 38.0f * kScreenWidth / keys->octaveWidth(), 1e-4);

    // Dragging by one octave of the strip scrolls the keyboard by one octave.
    const float octave = 38.0f * z;
    harness.down(Point{150, 30}, 1.0);
    harness.move(Point{150 + octave, 30}, 1.1);
    EXPECT_NEAR((keys->maxVirtualCenterX() - keys->getVirtualCenter()) / keys->octaveWidth(), 1.0f, 1e-4);
    harness.up(Point{150 + octave, 30}, 1.2);
    EXPECT_GT(strip->left(), 0.0f);
    // The shaded window is drawn where it says, darker than the strip beside it.
    const Rect w = strip->windowRect();
    // The window rectangle is in the strip's coordinates, so the strip's origin of 100 and 10 is
    // added to get window points. The second sample lies 4 points past its right edge at the same
    // height, so that only the shading should differ.
    const ui::Rgba8 inside = harness.pixel(Point{100 + w.origin.x + 0.5f * w.size.width, 10 + w.origin.y + 5});
    const ui::Rgba8 beside = harness.pixel(Point{100 + w.origin.x + w.size.width + 4, 10 + w.origin.y + 5});
    EXPECT_NE(inside, beside);
}

}  // namespace
}  // namespace orvo::app
