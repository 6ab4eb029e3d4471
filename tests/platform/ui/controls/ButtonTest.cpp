// Buttons: target-action over the touch events, state looks and their fallbacks.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls/Button.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

// Checks how touches on a button turn into control events and how its look follows its state. The
// fixture puts a button above a larger plain view and registers one handler for each of five
// events, which append their label to a shared log; a test performs a gesture and compares the
// log. The ButtonLooks tests work without the fixture: they set states directly and read the title
// that results, or render the button and read a pixel.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Added first, so it lies below the button. It covers the button's whole area and is what
        // a touch finds when the button does not take it.
        under = ui.add(std::make_shared<View>(Rect(0, 0, 400, 400)));
        button = ui.add(std::make_shared<Button>(Rect(100, 100, 100, 50)));
        const std::pair<ControlEvent, const char*> kinds[] = {
            {ControlEvent::TouchDown, "down"},       {ControlEvent::TouchDownRepeat, "repeat"},
            {ControlEvent::TouchUpInside, "inside"}, {ControlEvent::TouchUpOutside, "outside"},
            {ControlEvent::TouchCancel, "cancel"},
        };
        for (const auto& [event, name] : kinds) {
            std::string n = name;
            // The fixture and the label together identify a registration, and removeTarget() needs
            // the same pair to take it off again. The label is captured by value so that each
            // handler keeps its own.
            button->addTarget(this, n, events(event), [this, n](Control&, const TouchEvent*) { log.push_back(n); });
        }
    }

    test::UiHarness ui;
    std::shared_ptr<View> under;
    std::shared_ptr<Button> button;
    std::vector<std::string> log;
};

TEST_F(ButtonTest, EachGestureSendsItsEvents) {
    struct Case {
        const char* name;
        std::vector<Point> path;  // down at the first point, moves, up at the last; empty end: cancel
        bool cancel;
        std::vector<std::string> expected;
    };
    const Point in{150, 125}, out{350, 350};
    const Case cases[] = {
        {"tap", {in, in}, false, {"down", "inside"}},
        {"drag out and lift", {in, out}, false, {"down", "outside"}},
        {"drag out and back", {in, out, in}, false, {"down", "inside"}},
        {"cancelled", {in}, true, {"down", "cancel"}},
        {"begins outside", {out, in}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Moves the clock on between cases. Without it, a press at the same place soon after the
        // last one would count as a second tap and add "repeat" to the log.
        ui.now += 1.0;
        ui.down(c.path.front());
        EXPECT_EQ(button->isHighlighted(), button->frame().contains(c.path.front()));
        // Visits only the points between the first and the last: {in, out, in} gives one move, to
        // out, and the shorter paths give none. The last point is handled below, together with the
        // lift.
        for (size_t i = 1; i + 1 < c.path.size(); ++i) ui.move(c.path[i]);
        if (c.cancel) {
            ui.cancel();
        } else {
            ui.move(c.path.back());
            ui.up(c.path.back());
        }
        EXPECT_EQ(log, c.expected);
        EXPECT_FALSE(button->isHighlighted());
    }
}

TEST_F(ButtonTest, SecondTapSoonAfterSendsTouchDownRepeat) {
    const Point in{150, 125};
    ui.down(in);
    ui.up(in);
    ui.down(in);  // 0.05 s later, same place
    ui.up(in);
    // The second press sends the plain "down" before "repeat", so a handler for TouchDown alone
    // still sees both taps.
    EXPECT_EQ(log, (std::vector<std::string>{"down", "inside", "down", "repeat", "inside"}));
}

TEST_F(ButtonTest, DisabledOrHiddenButtonLetsTouchesFallThrough) {
    // Variant 0 disables the button and leaves it visible; variant 1 enables it again and hides
    // it, so each cause is tested by itself.
    for (int variant = 0; variant < 2; ++variant) {
        log.clear();
        button->setEnabled(variant != 0);
        button->setHidden(variant == 0 ? false : true);
        EXPECT_EQ(ui.window.hitTest({150, 125}), under.get());
        ui.tap({150, 125});
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(ButtonTest, RemovedTargetNoLongerRuns) {
    button->removeTarget(this, "down", events(ControlEvent::TouchDown));
    ui.tap({150, 125});
    // Only the "down" registration was removed; the one for TouchUpInside has the same target but
    // another name and still runs.
    EXPECT_EQ(log, (std::vector<std::string>{"inside"}));
}

TEST(ButtonLooks, StateFallsBackToDisabledHighlightedSelectedThenNormal) {
    Button b;
    b.setTitle("normal");
    b.setTitle("held", ControlState::Highlighted);
    b.setTitle("off", ControlState::Disabled);
    struct Case {
        bool enabled, highlighted, selected;
        const char* title;
    };
    // Disabled wins over highlighted, and highlighted over selected: a disabled and highlighted
    // button shows "off". No title is set for selected, so that state alone shows "normal".
    const Case cases[] = {
        {true, false, false, "normal"}, {true, true, false, "held"},  {false, false, false, "off"},
        {false, true, false, "off"},    {true, false, true, "normal"}, {true, true, true, "held"},
    };
    for (const Case& c : cases) {
        b.setEnabled(c.enabled);
        b.setHighlighted(c.highlighted);
        b.setSelected(c.selected);
        EXPECT_EQ(b.currentTitle(), c.title) << c.enabled << c.highlighted << c.selected;
    }
    // An exact combination wins over the single states.
    b.setEnabled(true);
    b.setHighlighted(true);
    b.setSelected(true);
    // The button is now both highlighted and selected, and this table has an entry for exactly
    // that pair. It must give "sh", not the "s" of selected alone.
    StateTable<std::string> t;
    t.set(ControlState::Normal, "n");
    t.set(ControlState::Selected, "s");
    t.setStates(static_cast<ControlStates>(ControlState::Selected) | static_cast<ControlStates>(ControlState::Highlighted), "sh");
    EXPECT_EQ(*t.resolve(b.state()), "sh");
    // The table has no entry for disabled, so that state uses the normal value; selected has its
    // own.
    EXPECT_TRUE(t.fallsBackToNormal(static_cast<ControlStates>(ControlState::Disabled)));
    EXPECT_FALSE(t.fallsBackToNormal(static_cast<ControlStates>(ControlState::Selected)));

    b.setTitleForNormalAndHighlighted("same");
    EXPECT_EQ(b.title(ControlState::Normal), "same");
    EXPECT_EQ(b.title(ControlState::Highlighted), "same");
}

TEST(ButtonLooks, HeldRoundedButtonDrawsItsPanelBlue) {
    test::UiHarness ui;
    auto button = ui.add(std::make_shared<Button>(Rect(100, 100, 120, 40)));
    ui.backend.render(true);
    // The sample lies 10 points right of and 5 points below the button's top-left corner, and the
    // same point is read again while the button is held.
    const Rgba8 plain = ui.backend.pixelAt({110, 105});
    ui.down({160, 120});
    ui.backend.render();
    const Rgba8 held = ui.backend.pixelAt({110, 105});
    EXPECT_GT(plain.r, 240);
    EXPECT_GT(plain.g, 240);
    EXPECT_LT(held.r, 100);
    EXPECT_GT(held.b, 180);
    ui.up({160, 120});
}

}  // namespace
}  // namespace orvo::ui
