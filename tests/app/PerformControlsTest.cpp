// Tests of the playing controls: the switch, the wheels and the XY pad with its page, on a real
// rack whose MIDI output is captured, in a phone window with scripted touch times and a main
// loop on a scripted clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewController.h"
#include "app/InstrumentDelegate.h"
#include "app/MainSettings.h"
#include "app/OrvoSwitch.h"
#include "app/OrvoWheel.h"
#include "app/XYView.h"
#include "app/XYViewController.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/ParamReference.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopClock.h"
#include "support/MidiHandlerTestSupport.h"
#include "ControlsTestSupport.h"

namespace {

using orvo::app::BaseViewController;
using orvo::app::InstrumentDelegate;
using orvo::app::OrvoSwitch;
using orvo::app::OrvoWheel;
using orvo::app::XYView;
using orvo::app::XYViewController;
using orvo::ui::Point;
using orvo::ui::Rect;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ParamReferenceTest, DecodesOnlyReferencesToParametersOfTheFirstTwoGroups) {
    struct Case {
        float value;
        std::optional<std::pair<int32_t, int32_t>> ref;  // index, group
    };
    // A reference is read in thousandths, with 500 added for the master group: 0.527 is 527 - 500
    // = 27 in group 1, and 0.065 is 65 in group 0. An index past the end of its group gives no
    // reference, and neither does a value outside the range, NaN or infinity.
    const Case cases[] = {
        {0.527f, {{27, 1}}},   {0.065f, {{65, 0}}},
        {0.512f, {{12, 1}}},   {0.015f, {{15, 0}}},
        {0.549f, {{49, 1}}},    // the master group's last parameter
        {0.9f, std::nullopt},   // parameter 400 of the 50 of the master group
        {0.45f, std::nullopt},  // parameter 450 of the 142 of the voice group
        {-0.1f, std::nullopt}, {1.7f, std::nullopt},
        {kNaN, std::nullopt},  {std::numeric_limits<float>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<orvo::CodedParamRef> got = orvo::decodeValidParamRef(c.value);
        // Stops here when only one side has a value, so the expected pair is read only if it
        // exists.
        ASSERT_EQ(got.has_value(), c.ref.has_value());
        if (got) {
            EXPECT_EQ(got->index, c.ref->first);
            EXPECT_EQ(got->group, c.ref->second);
        }
    }
}

TEST(OrvoSwitchTest, ATouchTurnsAnOnSwitchOffAndAnyOtherOn) {
    const struct {
        float before, after;
    } cases[] = {{0.3f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {-0.2f, 1.0f}, {kNaN, 1.0f}};
    // A switch counts as on only above zero, so 0.3 turns off. -0.2 and NaN both count as off and
    // turn on, since NaN > 0 is false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        test::ControlHarness ui;
        test::RecordingTarget target;
        auto sw = ui.add(std::make_shared<OrvoSwitch>(Rect{10, 10, 64, 64}));
        sw->awakeFromNib();
        sw->setTarget(&target);
        sw->setValue(c.before);
        ui.down({40, 40}, 1.0);
        ui.up({40, 40}, 1.05);
        EXPECT_EQ(sw->value(), c.after);
        // The press and the release together make one call, so the value changes on the touch
        // down.
        ASSERT_EQ(target.calls.size(), 1u);  // the release only redraws
        EXPECT_EQ(target.calls[0].value, c.after);
    }
}

// The main screen as the pad and the page see it: the current instrument and the settings.
class FakeMain : public BaseViewController, public InstrumentDelegate, public orvo::MidiMappingSettings {
public:
    // Both ways of asking give instrument 0, the one that the parameter addresses of the fixture
    // name.
    int32_t getInstrument() override { return 0; }
    int32_t currentInstrument() const override { return 0; }
    // A key that is not set reads as 0, which is itself a valid controller number, so a test that
    // wants no controller must store a number outside the MIDI range.
    int64_t integerForKey(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? 0 : it->second;
    }
    // The pad's axes send as controllers 20 and 21. The tests can replace these settings after the
    // set-up.
    std::map<std::string, int64_t> values{{orvo::app::kXControllerKey, 20}, {orvo::app::kYControllerKey, 21}};
};

// The XY page of a phone with its pad over the top of the window and both wheels left of the
// pad's area, on the fixture's rack. The pad's x drives master parameter 27, y voice
// parameter 15; the modulation wheel drives voice parameter 65.
class PerformControlsTest : public miditest::RackFixture {
protected:
    // The touches of the tests depend on these frames: x = 26 falls on the pitch wheel and x = 76
    // on the modulation wheel.
    static constexpr Rect kPitchFrame{10, 10, 33, 101};
    static constexpr Rect kModFrame{60, 10, 33, 101};
    // Index, group and instrument. The three addresses must agree with the references 0.527, 0.015
    // and 0.065 that SetUp() writes, or the tests would look at parameters that nothing drives.
    static constexpr AudioParamAddress kXAddr{27, kMasterGroup, 0};
    static constexpr AudioParamAddress kYAddr{15, kVoiceGroup, 0};
    static constexpr AudioParamAddress kModAddr{65, kVoiceGroup, 0};

    // Builds the page in the order it depends on: the rack first, then the references, then the
    // views, and the page that binds them last. The output is cleared at the end, so a test sees
    // only what its own touches send.
    void SetUp() override {
        RackFixture::SetUp();
        setRef(OrvoMidiHandler::kXParamIdx, 0.527f);
        setRef(OrvoMidiHandler::kYParamIdx, 0.015f);
        setRef(OrvoMidiHandler::kWheelParamIdx, 0.065f);
        t = upTime() + 10.0;  // touch times after the wheels' wake-up
        pad = ui.add(std::make_shared<XYView>(Rect{0, 0, 480, 160}));
        pad->awakeFromNib();
        // The wheels are added after the pad, whose view covers the same part of the window, so
        // that touches on them reach them and not the pad.
        pitch = ui.add(std::make_shared<OrvoWheel>(kPitchFrame));
        mod = ui.add(std::make_shared<OrvoWheel>(kModFrame));
        pitch->awakeFromNib();
        mod->awakeFromNib();
        page = std::make_shared<XYViewController>();
        page->setRack(&rack);
        page->setMainViewController(&main);
        page->setWheelOutlets(pitch, mod);
        page->setView(pad);
        // The pad puts its writes and its delayed tap on this loop, so nothing it does reaches the
        // rack until a test calls runDue().
        pad->setRunLoop(&loop);
        out.clear();
    }
    void setRef(int32_t param, float value) { rack.setParam({param, kVoiceGroup, 0}, value); }
    // A window point of the pad at unit position (ux, uy), y up.
    Point padPoint(float ux, float uy) const {
        // Turns the y axis over, as window points grow downwards: uy = 1 is the top edge, and uy =
        // 0.8 lies a fifth of the height below it. Values outside 0..1 give points beyond the
        // area.
        const Rect a = pad->padArea();
        return {a.origin.x + ux * a.size.width, a.origin.y + (1.0f - uy) * a.size.height};
    }
    // A drag through points, the touches 0.02 s apart, then one turn of the main loop.
    void drag(std::initializer_list<Point> points) {
        // The list must hold at least one point. The touch stays down at the end, so the caller
        // lifts it if another is to follow, and t is left at the last move for the caller to go on
        // from.
        auto it = points.begin();
        ui.down(*it, t);
        for (++it; it != points.end(); ++it) ui.move(*it, t += 0.02);
        loop.runDue();
    }
    std::vector<miditest::CaptureOut::Sent> controllers() { return sentOf('c'); }

    orvo::ScriptedClock clock{50.0};
    orvo::RunLoop loop{clock};
    test::ControlHarness ui;
    FakeMain main;
    std::shared_ptr<XYView> pad;
    std::shared_ptr<OrvoWheel> pitch;
    std::shared_ptr<OrvoWheel> mod;
    std::shared_ptr<XYViewController> page;
    double t = 0.0;
};

TEST_F(PerformControlsTest, ThePitchWheelSpringsBackAndSendsTheCentreBendTheModulationWheelStays) {
    // the pitch wheel: up 40 points, then released far below
    ui.down({26, 60}, t);
    ui.move({26, 20}, t + 0.1);
    EXPECT_GT(rack.getParam({orvo::app::PerformWheels::kPitchParamIdx, kVoiceGroup, 0}), 0.5f);
    // The release lies far below the start, yet the wheel goes to 0.5 and not to the value of that
    // point.
    ui.up({26, 110}, t + 0.2);
    EXPECT_EQ(pitch->value(), 0.5f);
    EXPECT_EQ(rack.getParam({orvo::app::PerformWheels::kPitchParamIdx, kVoiceGroup, 0}), 0.5f);
    const auto bends = sentOf('b');
    ASSERT_FALSE(bends.empty());
    // The bend is sent with its sign around the centre, so the parameter's 0.5 goes out as 0.
    EXPECT_EQ(bends.back().value, 0.0f);  // the centre

    // the modulation wheel keeps the value at the release point, and sends it as controller 1
    t += 1.0;
    // From 100 up to 60 makes 40 points, the last 10 of them by the release itself. The wheel
    // starts at 0, so its value is 40 / travel.
    ui.down({76, 100}, t);
    ui.move({76, 70}, t + 0.1);
    ui.up({76, 60}, t + 0.2);
    const float travel = mod->maxY() - mod->minY();
    EXPECT_NEAR(mod->value(), 40.0f / travel, 1e-5f);
    EXPECT_NEAR(rack.getParam(kModAddr), 40.0f / travel, 1e-5f);
    const auto cc = controllers();
    ASSERT_FALSE(cc.empty());
    EXPECT_EQ(cc.back().number, OrvoMidiHandler::kWheelController);
    EXPECT_NEAR(cc.back().value, 40.0f / travel, 1e-5f);
}

TEST_F(PerformControlsTest, WheelMovesTooCloseAreSkippedAndTheNextTakesTheirDistance) {
    test::RecordingTarget target;
    mod->setTarget(&target);
    const float travel = mod->maxY() - mod->minY();
    ui.down({76, 100}, t);
    // The first move comes 0.1 s after the touch, late enough to be processed.
    ui.move({76, 90}, t + 0.1);   // processed: 10 points
    // The skipped move must not become the new reference point, or its 10 points would be lost.
    ui.move({76, 80}, t + 0.13);  // 0.03 s later: skipped
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_NEAR(target.calls[0].value, 10.0f / travel, 1e-5f);
    const int shownAfterFirst = mod->imgIdx();
    ui.move({76, 70}, t + 0.2);  // processed, from the last processed point: 20 points
    ASSERT_EQ(target.calls.size(), 2u);
    // The value adds up the processed distances: 100 to 90 gives 10, then 90 to 70 gives 20, so 30
    // / travel.
    EXPECT_NEAR(target.calls[1].value, 30.0f / travel, 1e-5f);
    EXPECT_NE(mod->imgIdx(), shownAfterFirst);  // the surface turned
}

TEST_F(PerformControlsTest, WheelMarkerAndPadHandleStayInPlaceForValuesOutsideTheRange) {
    // Each value goes to the wheel directly and to the pad by way of the rack, so both drawings
    // meet NaN and infinity.
    for (float v : {kNaN, -3.0f, 7.0f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(v);
        mod->setValue(v);
        const Rect m = mod->indexLayer()->frame();
        EXPECT_TRUE(std::isfinite(m.origin.y));
        EXPECT_GE(m.origin.y, mod->minY());
        EXPECT_LE(m.origin.y, mod->maxY());
        rack.setParam(kXAddr, v);
        rack.setParam(kYAddr, v);
        // Makes the page read the rack again and place the handle from the raw parameter values.
        page->updateController();
        const Point h = pad->handleLayer()->position();
        const Rect a = pad->padArea();
        EXPECT_TRUE(std::isfinite(h.x) && std::isfinite(h.y));
        EXPECT_TRUE(h.x >= a.origin.x && h.x <= a.origin.x + a.size.width);
        EXPECT_TRUE(h.y >= a.origin.y && h.y <= a.origin.y + a.size.height);
    }
}

TEST_F(PerformControlsTest, ADragPastAnEdgePinsThatAxisAndTheOtherFollows) {
    // The finger leaves at the right with x = 1.3 and goes on to 1.6 while y rises to 0.75. The
    // pinned x must not stop y from being followed.
    drag({padPoint(0.5f, 0.5f), padPoint(1.3f, 0.5f), padPoint(1.6f, 0.75f)});
    // Compared exactly, since a pinned axis holds the limit itself and not a value computed from
    // the point.
    EXPECT_EQ(pad->x(), 1.0f);
    EXPECT_NEAR(pad->y(), 0.75f, 1e-5f);
    EXPECT_EQ(rack.getParam(kXAddr), 1.0f);
    EXPECT_NEAR(rack.getParam(kYAddr), 0.75f, 1e-5f);
    const Rect a = pad->padArea();
    EXPECT_EQ(pad->handleLayer()->position().x, a.origin.x + a.size.width);
}

TEST_F(PerformControlsTest, ABurstOfMovesInOneLoopTurnWritesOnePairWithTheLastPoint) {
    ui.down(padPoint(0.5f, 0.5f), t);
    // Six moves bring x from 0.5 to 0.5 + 0.05 * 6 = 0.8, all before the loop turns.
    for (int k = 1; k <= 6; ++k) ui.move(padPoint(0.5f + 0.05f * k, 0.5f), t + 0.01 * k);
    EXPECT_TRUE(controllers().empty());  // nothing written before the loop turns
    loop.runDue();
    const auto cc = controllers();
    // One message for each axis, x first and then y, although y has not changed during the burst.
    ASSERT_EQ(cc.size(), 2u);
    EXPECT_EQ(cc[0].number, 20);
    EXPECT_NEAR(cc[0].value, 0.8f, 1e-5f);
    EXPECT_EQ(cc[1].number, 21);
    EXPECT_NEAR(cc[1].value, 0.5f, 1e-5f);
    // A second turn finds nothing left to write, so the pending move was used up by the first.
    loop.runDue();
    EXPECT_EQ(controllers().size(), 2u);
}

TEST_F(PerformControlsTest, ATapMovesTheHandleAfterItsEnd) {
    const Point p = padPoint(0.25f, 0.8f);
    ui.down(p, t);
    ui.up(p, t + 0.05);
    loop.runDue();
    // The move waits to see whether a second tap follows. At 0.14 s after the end it has not come
    // yet, and at 0.151 s it has, which puts the delay between the two.
    clock.advance(0.14);
    loop.runDue();
    EXPECT_EQ(pad->x(), 0.5f);
    EXPECT_TRUE(controllers().empty());
    clock.advance(0.011);
    loop.runDue();
    EXPECT_NEAR(pad->x(), 0.25f, 1e-5f);
    EXPECT_NEAR(pad->y(), 0.8f, 1e-5f);
    EXPECT_NEAR(rack.getParam(kXAddr), 0.25f, 1e-5f);
    // The delayed move writes one pair, like a turn of a drag.
    EXPECT_EQ(controllers().size(), 2u);
    EXPECT_FALSE(pad->isActive());
}

TEST_F(PerformControlsTest, ADoubleTapRestoresTheLoadedValuesWithoutTheTapsMove) {
    const float loadedX = rack.getLastLoaded(kXAddr);
    const float loadedY = rack.getLastLoaded(kYAddr);
    const Point p = padPoint(0.9f, 0.1f);  // away from the loaded values
    // Guards the test itself: with a loaded x close to 0.9, the tap's move and the restore could
    // not be told apart.
    ASSERT_GT(std::fabs(loadedX - 0.9f), 0.05f);
    ui.down(p, t);
    ui.up(p, t + 0.05);
    clock.advance(0.05);
    loop.runDue();
    // The second tap starts 0.05 s after the first was lifted, within the time the first tap's
    // move waits.
    ui.down(p, t + 0.1);
    ui.up(p, t + 0.12);
    // Runs well past the delay of a single tap, so a move that was still waiting would show up in
    // the values and in the count of messages.
    clock.advance(0.5);
    loop.runDue();
    EXPECT_NEAR(pad->x(), loadedX, 1e-6f);
    EXPECT_NEAR(pad->y(), loadedY, 1e-6f);
    EXPECT_NEAR(rack.getParam(kXAddr), loadedX, 1e-6f);
    EXPECT_NEAR(rack.getParam(kYAddr), loadedY, 1e-6f);
    const auto cc = controllers();
    ASSERT_EQ(cc.size(), 2u);  // the restore only: the tap's move never came
    EXPECT_NEAR(cc[0].value, loadedX, 1e-6f);
    EXPECT_NEAR(cc[1].value, loadedY, 1e-6f);
}

TEST_F(PerformControlsTest, ADragBegunBeforeATapsMoveIsNotInterruptedByIt) {
    const Point tap = padPoint(0.1f, 0.1f);
    ui.down(tap, t);
    ui.up(tap, t + 0.02);
    // Only 0.05 s pass here, so the tap's move is still waiting when the new touch begins.
    clock.advance(0.05);
    ui.down(padPoint(0.6f, 0.6f), t + 0.07);  // far from the tap: a new touch
    ui.move(padPoint(0.7f, 0.6f), t + 0.09);
    // Now 0.25 s after the tap, its move would be due in the same turn that writes the drag. The
    // handle must be at the drag's 0.7 and not at the tap's 0.1.
    clock.advance(0.2);
    loop.runDue();
    EXPECT_TRUE(pad->isActive());
    EXPECT_NEAR(pad->x(), 0.7f, 1e-5f);
    // The drag still drives the parameter afterwards, so the tap did not end it either.
    ui.move(padPoint(0.9f, 0.6f), t + 0.3);
    loop.runDue();
    EXPECT_NEAR(rack.getParam(kXAddr), 0.9f, 1e-5f);
}

TEST_F(PerformControlsTest, ATouchDownNearThePadIsFollowedAndOneFartherAwayIsNot) {
    const Rect a = pad->padArea();
    const struct {
        // The distance in points from the left edge of the pad's area: 40 is within reach and 60
        // is not, so the limit lies between them.
        float left;
        bool followed;
    } cases[] = {{40.0f, true}, {60.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // Both cases start from the middle, where a touch that is not followed must leave the
        // handle.
        pad->setXY(0.5f, 0.5f);
        t += 1.0;
        drag({Point{a.origin.x - c.left, padPoint(0.0f, 0.5f).y}, padPoint(0.75f, 0.5f)});
        EXPECT_EQ(pad->x(), c.followed ? 0.75f : 0.5f);
        // Lifts the touch and lets a second pass, so that neither a held finger nor a waiting tap
        // reaches into the next case.
        ui.up(padPoint(0.75f, 0.5f), t += 0.02);
        clock.advance(1.0);
        loop.runDue();
    }
}

TEST_F(PerformControlsTest, InvalidReferencesLeaveTheirControlUnboundAndAreLoggedOnce) {
    const float voiceBefore = rack.getParam(kYAddr);
    // Each reference fails in its own way: 0.9 names master parameter 400, which does not exist,
    // NaN is no number, and 1.7 lies outside the range.
    setRef(OrvoMidiHandler::kXParamIdx, 0.9f);
    setRef(OrvoMidiHandler::kYParamIdx, kNaN);
    setRef(OrvoMidiHandler::kWheelParamIdx, 1.7f);
    const std::string log = miditest::logOf([&] {
        // The second update meets the same invalid references and must not log them again.
        page->updateController();
        page->updateController();
    });
    EXPECT_FALSE(pad->xTarget().has_value());
    EXPECT_FALSE(pad->yTarget().has_value());
    // The first and the last place of the name are the same, so it does not appear twice.
    EXPECT_EQ(log.find("XParam"), log.rfind("XParam"));
    EXPECT_NE(log.find("YParam"), std::string::npos);
    EXPECT_NE(log.find("WheelParam"), std::string::npos);

    drag({padPoint(0.5f, 0.5f), padPoint(0.1f, 0.9f)});
    EXPECT_NEAR(pad->x(), 0.1f, 1e-5f);  // the handle moves
    ui.up(padPoint(0.1f, 0.9f), t += 0.02);
    clock.advance(1.0);
    loop.runDue();
    // The wheel is tried as well, and like the pad it still moves under the finger while nothing
    // is sent for it.
    ui.down({76, 100}, t += 1.0);
    ui.move({76, 70}, t + 0.1);
    ui.up({76, 70}, t + 0.2);
    EXPECT_GT(mod->value(), 0.0f);
    EXPECT_TRUE(controllers().empty());
    EXPECT_EQ(rack.getParam(kYAddr), voiceBefore);
}

TEST_F(PerformControlsTest, ControllerNumbersOutsideMidiWriteTheParameterWithoutSending) {
    // MIDI controllers run from 0 to 127, so 200 and -1 lie beyond either end. The settings change
    // after SetUp() and still take effect, so the numbers are not fixed when the page is built.
    main.values = {{orvo::app::kXControllerKey, 200}, {orvo::app::kYControllerKey, -1}};
    drag({padPoint(0.5f, 0.5f), padPoint(0.2f, 0.6f)});
    EXPECT_NEAR(rack.getParam(kXAddr), 0.2f, 1e-5f);
    EXPECT_NEAR(rack.getParam(kYAddr), 0.6f, 1e-5f);
    EXPECT_TRUE(controllers().empty());
}

}  // namespace
