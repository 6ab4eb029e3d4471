// Hit testing, touch routing, tap counts, control tracking and the first responder of the toolkit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

// A view that writes down every touch phase it is handed, with the location in its own space.
class RecordingView : public View {
public:
    using View::View;

    // One touch from one call, so a call with two touches adds two entries. Everything is copied
    // out, the phase included, so the tests never look at a Touch after the event is over.
    struct Entry {
        std::string phase;
        uint64_t id;
        Point location;
        Point previous;
        int tapCount;
        double time;
    };
    std::vector<Entry> log;

    // None of the four overrides calls the View version, which would hand the touch on to the
    // superview. A touch on left is therefore logged in left alone and not again in back.
    void touchesBegan(const TouchList& t, const TouchEvent& e) override { record("began", t, e); }
    void touchesMoved(const TouchList& t, const TouchEvent& e) override { record("moved", t, e); }
    void touchesEnded(const TouchList& t, const TouchEvent& e) override { record("ended", t, e); }
    void touchesCancelled(const TouchList& t, const TouchEvent& e) override { record("cancelled", t, e); }

    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const Entry& en : log) out.push_back(en.phase);
        return out;
    }

private:
    void record(const char* phase, const TouchList& touches, const TouchEvent& event) {
        // Passing this converts both points to the view's own space: for left, whose origin is at
        // 10,10, a touch at 20,30 in the window is logged as 10,20.
        for (const Touch* t : touches) log.push_back({phase, t->id(), t->location(this), t->previousLocation(this), t->tapCount(), event.timestamp()});
    }
};

// A phone window with one view over all of it and two separate children. In window points left
// covers 10..110 both ways, and right covers 200..300 across and 10..110 down. The tests give
// their points in window space, so subtract 10,10 to get a place in left.
class ViewTreeTest : public ::testing::Test {
protected:
    ViewTreeTest() : window(Idiom::Phone) {
        back = std::make_shared<RecordingView>(Rect{0, 0, 480, 320});
        left = std::make_shared<RecordingView>(Rect{10, 10, 100, 100});
        right = std::make_shared<RecordingView>(Rect{200, 10, 100, 100});
        window.addSubview(back);
        back->addSubview(left);
        back->addSubview(right);
        screen.attach(window);
    }

    // Members are destroyed in reverse order: the view pointers go first, then the screen, and the
    // window last. Keep the window declared before the screen, so that the backend never outlives
    // the window it was attached to.
    Window window;
    HeadlessBackend screen;
    std::shared_ptr<RecordingView> back, left, right;
};

TEST_F(ViewTreeTest, HitTestingFallsThroughViewsThatCannotTakeTouches) {
    struct Case {
        const char* what;
        std::function<void(View&)> change;
        bool stillHit;
    };
    // The two alpha cases lie on either side of 0.01: 0.005 is passed over, while 0.02 can still
    // be touched although it is barely visible.
    const std::vector<Case> cases = {
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"alpha below 0.01", [](View& v) { v.setAlpha(0.005f); }, false},
        {"alpha 0.02 is still there", [](View& v) { v.setAlpha(0.02f); }, true},
        {"user interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false},
        {"unchanged", [](View&) {}, true},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so no change carries over to the next. It covers 10..60 in the
        // window, so 20,20 is inside it, and left is what remains below when it is passed over.
        auto top = std::make_shared<RecordingView>(Rect{0, 0, 50, 50});
        left->addSubview(top);
        c.change(*top);
        View* hit = window.hitTest(Point{20, 20});
        EXPECT_EQ(hit, c.stillHit ? static_cast<View*>(top.get()) : static_cast<View*>(left.get())) << c.what;
        top->removeFromSuperview();
    }
}

TEST_F(ViewTreeTest, DisabledControlLetsTouchesReachTheViewBelowIt) {
    auto control = std::make_shared<Control>(Rect{0, 0, 50, 50});
    auto label = std::make_shared<RecordingView>(Rect{0, 0, 50, 50});
    control->addSubview(label);
    left->addSubview(control);
    // The label fills the control and is the deepest view there, so it is hit first, not the
    // control that holds it.
    EXPECT_EQ(window.hitTest(Point{20, 20}), label.get());
    control->setEnabled(false);
    // The whole control, its subviews too, is passed over.
    EXPECT_EQ(window.hitTest(Point{20, 20}), left.get());
}

TEST_F(ViewTreeTest, LaterSiblingsAreHitFirstAndOutsideTheParentNothingIsHit) {
    auto a = std::make_shared<RecordingView>(Rect{0, 0, 60, 60});
    auto b = std::make_shared<RecordingView>(Rect{50, 50, 80, 80});
    left->addSubview(a);
    left->addSubview(b);
    // In the window a covers 10..70 and b covers 60..140, so 65,65 lies in both and only their
    // order decides. b was added last and is in front.
    EXPECT_EQ(window.hitTest(Point{65, 65}), b.get());
    left->bringSubviewToFront(a.get());
    EXPECT_EQ(window.hitTest(Point{65, 65}), a.get());
    // b reaches beyond left's bounds (10..110 in the window); there it cannot be hit.
    EXPECT_EQ(window.hitTest(Point{105, 105}), b.get());
    // In left's space this is 105,85: inside b's frame, but past left's width of 100. The search
    // does not enter left at all, so the view behind it is hit.
    EXPECT_EQ(window.hitTest(Point{115, 95}), back.get());
}

TEST_F(ViewTreeTest, BoundsOriginShiftsWhatIsUnderAPoint) {
    // Starts at y 100, just below left's visible 0..100, so it can only be reached after
    // scrolling.
    auto content = std::make_shared<RecordingView>(Rect{0, 100, 100, 20});
    left->addSubview(content);
    EXPECT_EQ(window.hitTest(Point{20, 20}), left.get());
    left->setBoundsOrigin(Point{0, 95});  // scrolled down by 95 points
    EXPECT_EQ(window.hitTest(Point{20, 20}), content.get());
    // Worked through: 20,20 in the window is 10,10 from left's corner, the bounds origin makes
    // that 10,105, and the content starts at 0,100, which leaves 10,5. A null view stands for
    // window coordinates.
    EXPECT_EQ(content->convertPointFromView(Point{20, 20}, nullptr), (Point{10, 5}));
}

TEST_F(ViewTreeTest, TouchStaysWithTheViewItBeganIn) {
    screen.touchBegan(7, Point{20, 30}, 1.0);
    screen.touchMoved(7, Point{250, 40}, 1.1);  // over the right view now
    screen.touchEnded(7, Point{260, 50}, 1.2);
    EXPECT_TRUE(right->log.empty());
    ASSERT_EQ(left->phases(), (std::vector<std::string>{"began", "moved", "ended"}));
    // 250,40 less left's origin of 10,10. The x of 240 is outside left's width, because the
    // location is not clamped to the view that owns the touch.
    EXPECT_EQ(left->log[1].location, (Point{240, 30}));  // in left's own space
    EXPECT_EQ(left->log[1].previous, (Point{10, 20}));
    EXPECT_EQ(left->log[2].previous, (Point{240, 30}));
    EXPECT_DOUBLE_EQ(left->log[2].time, 1.2);
    EXPECT_EQ(window.activeTouchCount(), 0u);
}

TEST_F(ViewTreeTest, TwoTouchesAtOnceOnTwoViewsAndOnOneMultiTouchView) {
    screen.touchBegan(1, Point{20, 20}, 1.0);
    screen.touchBegan(2, Point{220, 20}, 1.0);
    screen.touchMoved(1, Point{25, 20}, 1.1);
    screen.touchEnded(2, Point{220, 20}, 1.2);
    screen.touchEnded(1, Point{25, 20}, 1.3);
    EXPECT_EQ(left->phases(), (std::vector<std::string>{"began", "moved", "ended"}));
    EXPECT_EQ(right->phases(), (std::vector<std::string>{"began", "ended"}));

    // One view: the second finger counts only when the view takes several touches.
    left->log.clear();
    // Touch 4 is dropped for its whole life: its end is not reported either, so the view never
    // sees an end without a beginning.
    screen.touchBegan(3, Point{20, 20}, 2.0);
    screen.touchBegan(4, Point{60, 60}, 2.0);
    screen.touchEnded(4, Point{60, 60}, 2.1);
    screen.touchEnded(3, Point{20, 20}, 2.1);
    EXPECT_EQ(left->phases(), (std::vector<std::string>{"began", "ended"}));
    left->log.clear();
    left->setMultipleTouchEnabled(true);
    screen.touchBegan(5, Point{20, 20}, 3.0);
    screen.touchBegan(6, Point{60, 60}, 3.0);
    screen.touchEnded(6, Point{60, 60}, 3.1);
    screen.touchEnded(5, Point{20, 20}, 3.1);
    ASSERT_EQ(left->log.size(), 4u);
    // The log runs began 5, began 6, ended 6, ended 5. The middle two belong to the second finger,
    // which shows that each end is matched by id and not by order.
    EXPECT_EQ(left->log[1].id, 6u);
    EXPECT_EQ(left->log[2].id, 6u);
}

TEST_F(ViewTreeTest, ViewTakenOffTheScreenStillHearsItsTouchEnd) {
    screen.touchBegan(1, Point{20, 20}, 1.0);
    // The touch keeps the view it began in, so no new hit test is made at its end. The fixture's
    // pointer also keeps left alive here.
    left->removeFromSuperview();
    screen.touchEnded(1, Point{20, 20}, 1.1);
    EXPECT_EQ(left->phases(), (std::vector<std::string>{"began", "ended"}));
}

TEST_F(ViewTreeTest, ViewsWithoutHandlersPassTouchesToTheirSuperview) {
    auto plain = std::make_shared<View>(Rect{0, 0, 40, 40});
    left->addSubview(plain);
    screen.tap(Point{15, 15}, 1.0);
    ASSERT_EQ(left->phases(), (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(left->log[0].location, (Point{5, 5}));
}

TEST_F(ViewTreeTest, TapCountGrowsForQuickTapsNearTheLastOne) {
    struct Case {
        const char* what;
        double gap;     // seconds from the last tap's end to the new touch
        float dx;       // points from the last tap's end
        int expected;
    };
    const std::vector<Case> cases = {
        {"quick and near", 0.2, 5.0f, 2},
        {"just inside the time limit", 0.29, 0.0f, 2},
        {"too late", 0.31, 0.0f, 1},
        {"at the distance limit", 0.1, 20.0f, 2},
        {"too far", 0.1, 21.0f, 1},
    };
    double t = 10.0;
    for (const Case& c : cases) {
        left->log.clear();
        // Five seconds between cases is far beyond the time limit, so the first tap of each case
        // starts again at one.
        t += 5.0;
        screen.tap(Point{30, 30}, t, 0.05);
        // The gap counts from the end of the first tap, not its start. In the first case t is 15:
        // the tap ends at 15.05 and the next touch begins at 15.25.
        screen.tap(Point{30 + c.dx, 30}, t + 0.05 + c.gap, 0.05);
        ASSERT_EQ(left->log.size(), 4u) << c.what;
        EXPECT_EQ(left->log[0].tapCount, 1) << c.what;
        EXPECT_EQ(left->log[2].tapCount, c.expected) << c.what;
        EXPECT_EQ(left->log[3].tapCount, c.expected) << c.what;  // kept until the touch ends
    }
    // A third quick tap counts three.
    left->log.clear();
    // The count continues from the tap just before: the third begins 0.4 s after the first, but
    // only 0.2 s after the second.
    screen.tap(Point{30, 30}, 100.0);
    screen.tap(Point{30, 30}, 100.2);
    screen.tap(Point{30, 30}, 100.4);
    EXPECT_EQ(left->log.back().tapCount, 3);
}

TEST_F(ViewTreeTest, ControlSendsTheActionsOfItsTrackedTouch) {
    auto control = std::make_shared<Control>(Rect{10, 150, 100, 50});
    back->addSubview(control);
    std::vector<std::string> sent;
    // Builds an action that adds its name to sent. The list is captured by reference, so it must
    // outlive the control's use of the actions; the name is a literal and may be held as a
    // pointer.
    auto note = [&sent](const char* name) { return [&sent, name](Control&, const TouchEvent*) { sent.push_back(name); }; };
    // Only its address matters: it identifies who registered an action, and removeTarget must be
    // given the same one.
    const int owner = 0;
    control->addTarget(&owner, "down", events(ControlEvent::TouchDown), note("down"));
    control->addTarget(&owner, "repeat", events(ControlEvent::TouchDownRepeat), note("repeat"));
    control->addTarget(&owner, "in", events(ControlEvent::TouchUpInside), note("upInside"));
    control->addTarget(&owner, "out", events(ControlEvent::TouchUpOutside), note("upOutside"));
    control->addTarget(&owner, "dragOut", events(ControlEvent::TouchDragOutside), note("dragOutside"));
    control->addTarget(&owner, "cancel", events(ControlEvent::TouchCancel), note("cancel"));

    screen.touchBegan(1, Point{20, 160}, 1.0);
    EXPECT_TRUE(control->isHighlighted());
    screen.touchEnded(1, Point{20, 160}, 1.1);
    EXPECT_FALSE(control->isHighlighted());
    EXPECT_EQ(sent, (std::vector<std::string>{"down", "upInside"}));

    sent.clear();
    screen.touchBegan(1, Point{20, 160}, 5.0);
    // The control ends at x 110, so this is well outside. The highlight goes out during the drag,
    // before the finger lifts, and the later end counts as outside.
    screen.touchMoved(1, Point{300, 160}, 5.1);
    EXPECT_FALSE(control->isHighlighted());
    screen.touchEnded(1, Point{300, 160}, 5.2);
    EXPECT_EQ(sent, (std::vector<std::string>{"down", "dragOutside", "upOutside"}));

    sent.clear();
    screen.tap(Point{20, 160}, 7.0);
    screen.touchBegan(1, Point{20, 160}, 7.2);  // a quick second tap
    screen.touchCancelled(1, 7.3);
    // The second touch sends both the plain down and the repeat, in that order. A cancelled touch
    // sends neither of the up events.
    EXPECT_EQ(sent, (std::vector<std::string>{"down", "upInside", "down", "repeat", "cancel"}));

    // Removing the target's touch-down action leaves its other actions.
    sent.clear();
    control->removeTarget(&owner, "down", events(ControlEvent::TouchDown));
    // The mask asks about every touch event, so the action must be gone altogether and not merely
    // from touch-down.
    EXPECT_FALSE(control->hasTarget(&owner, "down", kAllTouchEvents));
    screen.tap(Point{20, 160}, 9.0);
    EXPECT_EQ(sent, (std::vector<std::string>{"upInside"}));
}

TEST_F(ViewTreeTest, ActionMayRemoveItselfAndTheControl) {
    auto control = std::make_shared<Control>(Rect{10, 150, 100, 50});
    back->addSubview(control);
    std::weak_ptr<Control> weak = control;
    int runs = 0, later = 0;
    const int owner = 0;
    // This runs while the control is still sending touch-down, so the list of actions changes
    // during the sending and the tree drops its reference. It uses the control passed in;
    // capturing a shared pointer by value would make the control own itself and never expire.
    control->addTarget(&owner, "first", events(ControlEvent::TouchDown), [&](Control& c, const TouchEvent*) {
        ++runs;
        c.removeTarget(&owner, "", kAllTouchEvents);
        c.removeFromSuperview();
    });
    control->addTarget(&owner, "second", events(ControlEvent::TouchDown), [&](Control&, const TouchEvent*) { ++later; });
    control.reset();  // the tree holds the only reference now
    screen.tap(Point{20, 160}, 1.0);
    EXPECT_EQ(runs, 1);
    // Registered for the same event, but removed before its turn: an action taken away during the
    // sending must not run in that round.
    EXPECT_EQ(later, 0);
    EXPECT_TRUE(weak.expired());  // gone once its touch ended
}

class TypingView : public View {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    // Asked when another view wants to take over. Refusing makes that view's becomeFirstResponder
    // fail, but does not help when this view leaves the window.
    bool shouldResignFirstResponder() override { return mayResign; }
    void insertText(std::string_view t) override { text += t; }
    void keyDown(Key k) override { keys.push_back(k); }

    bool mayResign = true;
    std::string text;
    std::vector<Key> keys;
};

TEST_F(ViewTreeTest, TypingGoesToTheFirstResponderAndTextInputFollowsIt) {
    std::vector<bool> inputStates;
    window.setTextInputHandler([&](bool on) { inputStates.push_back(on); });
    auto a = std::make_shared<TypingView>(Rect{0, 200, 100, 30});
    auto b = std::make_shared<TypingView>(Rect{200, 200, 100, 30});
    back->addSubview(a);
    back->addSubview(b);
    EXPECT_FALSE(left->becomeFirstResponder());  // a plain view cannot
    ASSERT_TRUE(a->becomeFirstResponder());
    screen.typeText("ab");
    screen.pressKey(Key::Return);
    ASSERT_TRUE(b->becomeFirstResponder());  // a resigns on the way
    screen.typeText("c");
    EXPECT_EQ(a->text, "ab");
    EXPECT_EQ(a->keys, (std::vector<Key>{Key::Return}));
    EXPECT_EQ(b->text, "c");

    b->mayResign = false;
    EXPECT_FALSE(a->becomeFirstResponder());
    EXPECT_TRUE(b->isFirstResponder());
    // Leaving the window takes the first responder away whatever it wants.
    b->removeFromSuperview();
    EXPECT_EQ(window.firstResponder(), nullptr);
    // Only real changes are reported: on when a takes over, off when b leaves. The handover from a
    // to b and the refused attempt add nothing, so text input does not flicker between two fields.
    EXPECT_EQ(inputStates, (std::vector<bool>{true, false}));
    screen.typeText("lost");
    EXPECT_EQ(b->text, "c");
}

TEST(ViewTree, DestroyedSubviewsAndSuperviewsLeaveNoDanglingLinks) {
    Window window(Idiom::Tablet);
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<TypingView>(Rect{0, 0, 10, 10});
    parent->addSubview(child);
    window.addSubview(parent);
    ASSERT_TRUE(child->becomeFirstResponder());
    // The first responder is the child, not the view being removed, so the whole subtree has to be
    // checked when it leaves the window.
    parent->removeFromSuperview();
    EXPECT_EQ(window.firstResponder(), nullptr);
    EXPECT_EQ(child->window(), nullptr);
    // Destroys the parent while the test still holds the child. The link up to the superview must
    // be cleared then, or it would point at freed memory.
    parent.reset();
    EXPECT_EQ(child->superview(), nullptr);
    // A view cannot become a subview of its own descendant.
    auto grand = std::make_shared<View>(Rect{0, 0, 5, 5});
    child->addSubview(grand);
    // Must be ignored: child already holds grand, and the reverse link would make a loop in which
    // each keeps the other alive. The existing link stays as it was.
    grand->addSubview(child);
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(grand->superview(), child.get());
}

}  // namespace
}  // namespace orvo::ui
