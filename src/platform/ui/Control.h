// Controls: views with enabled, highlighted and selected states that send actions to targets.
//
// A control tracks the first touch that begins on it: touch-down highlights it and sends
// TouchDown (TouchDownRepeat too for a tap count above 1); moves send TouchDragInside or
// TouchDragOutside and highlight it while the touch is inside its bounds; lifting sends
// TouchUpInside or TouchUpOutside, a cancel TouchCancel; both end the highlight. A disabled
// control takes no touches: hit testing passes them to what lies below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.h"

namespace orvo::ui {

// Events a control sends; combinable as a mask.
enum class ControlEvent : uint32_t {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchUpInside = 1u << 4,
    TouchUpOutside = 1u << 5,
    TouchCancel = 1u << 6,
    ValueChanged = 1u << 7,
    EditingDidBegin = 1u << 8,
    EditingChanged = 1u << 9,
    EditingDidEnd = 1u << 10,
    EditingDidEndOnExit = 1u << 11,
};
using ControlEvents = uint32_t;
constexpr ControlEvents operator|(ControlEvent a, ControlEvent b) { return static_cast<uint32_t>(a) | static_cast<uint32_t>(b); }
constexpr ControlEvents operator|(ControlEvents a, ControlEvent b) { return a | static_cast<uint32_t>(b); }
constexpr ControlEvents events(ControlEvent e) { return static_cast<uint32_t>(e); }
inline constexpr ControlEvents kAllTouchEvents = 0x7Fu;

// The state a control shows; Normal is no flag.
enum class ControlState : uint32_t { Normal = 0, Highlighted = 1u << 0, Disabled = 1u << 1, Selected = 1u << 2 };
using ControlStates = uint32_t;
constexpr bool hasState(ControlStates states, ControlState s) { return (states & static_cast<uint32_t>(s)) != 0; }

class Control : public View {
public:
    // The sender and the touch event that caused the action (null for actions sent by code).
    using Action = std::function<void(Control& sender, const TouchEvent* event)>;

    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    ControlStates state() const;

    bool acceptsTouches() const override { return enabled_; }

    // Registers action for the events. target identifies the receiver (any address, may be
    // null) and name the action, so that removeTarget can find it again; adding a named action
    // of a target again adds the events to it and replaces its function (unnamed ones add up).
    void addTarget(const void* target, std::string name, ControlEvents events, Action action);
    // Removes the actions of target named name (any name when empty) for those events (only the
    // given events are taken off; an action left with no events goes).
    void removeTarget(const void* target, std::string_view name, ControlEvents events);
    // Whether an action of target (and name when not empty) is registered for any of the events.
    bool hasTarget(const void* target, std::string_view name, ControlEvents events) const;
    // Runs the actions registered for any of the events, in the order they were added. Actions
    // may add or remove actions or take the control off the screen meanwhile.
    void sendActions(ControlEvents events, const TouchEvent* event = nullptr);

    bool isTracking() const { return tracked_ != nullptr; }
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const TouchList& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchList& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchList& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchList& touches, const TouchEvent& event) override;

protected:
    // Hooks around the tracking; beginTracking answering false ignores the touch.
    virtual bool beginTracking(const Touch& touch, const TouchEvent& event) { return true; }
    virtual bool continueTracking(const Touch& touch, const TouchEvent& event) { return true; }
    virtual void endTracking(const Touch& touch, const TouchEvent& event) {}
    virtual void cancelTracking(const TouchEvent& event) {}
    // Whether a tracked touch at p (own space) counts as inside; the bounds by default.
    virtual bool isInsideForTracking(Point p) const { return bounds().contains(p); }

private:
    struct Entry {
        const void* target;
        std::string name;
        ControlEvents events;
        Action action;
        uint64_t serial;
    };

    std::vector<Entry> actions_;
    uint64_t nextSerial_ = 1;
    const Touch* tracked_ = nullptr;
    bool touchInside_ = false;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
};

}  // namespace orvo::ui
