// Controls: states, target-action registration and the tracking of one touch.
#include "platform/ui/Control.h"

#include <algorithm>

namespace orvo::ui {

// Turns the touches of a view into state changes and calls to registered actions. touchesBegan
// picks the touch to track in tracked_, and the move, end and cancel handlers ignore calls whose
// list lacks it. Each handler updates tracked_, touchInside_ and the highlight first and calls
// sendActions last, so an action sees the new state. The setters ask for a redraw only when a
// value really changes.
void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setNeedsDisplay();
}

ControlStates Control::state() const {
    ControlStates s = 0;
    if (highlighted_) s |= static_cast<uint32_t>(ControlState::Highlighted);
    if (!enabled_) s |= static_cast<uint32_t>(ControlState::Disabled);
    if (selected_) s |= static_cast<uint32_t>(ControlState::Selected);
    return s;
}

void Control::addTarget(const void* target, std::string name, ControlEvents events, Action action) {
    if (events == 0 || !action) return;
    for (Entry& e : actions_) {
        if (e.target == target && e.name == name && !name.empty()) {
            // The same named action again: it now also answers these events, with the new function.
            e.events |= events;
            e.action = std::move(action);
            return;
        }
    }
    actions_.push_back(Entry{target, std::move(name), events, std::move(action), nextSerial_++});
}

void Control::removeTarget(const void* target, std::string_view name, ControlEvents events) {
    for (Entry& e : actions_) {
        if (e.target == target && (name.empty() || e.name == name)) e.events &= ~events;
    }
    // Entries are erased only once their mask is empty: taking TouchDown off an action registered
    // for TouchDown and TouchCancel leaves it answering TouchCancel.
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.events == 0; }), actions_.end());
}

bool Control::hasTarget(const void* target, std::string_view name, ControlEvents events) const {
    return std::any_of(actions_.begin(), actions_.end(), [&](const Entry& e) {
        return e.target == target && (name.empty() || e.name == name) && (e.events & events) != 0;
    });
}

void Control::sendActions(ControlEvents events, const TouchEvent* event) {
    // Keep the control alive and run from a snapshot: an action may remove actions or the control.
    std::shared_ptr<View> keep = weak_from_this().lock();
    // Serials stay valid when actions_ grows or shrinks, which indexes or iterators would not.
    // Actions added during the run are not in this list and wait for the next send.
    std::vector<uint64_t> due;
    for (const Entry& e : actions_) {
        if ((e.events & events) != 0) due.push_back(e.serial);
    }
    for (uint64_t serial : due) {
        auto it = std::find_if(actions_.begin(), actions_.end(), [serial](const Entry& e) { return e.serial == serial; });
        // An earlier action may have removed this one or taken these events off it.
        if (it == actions_.end() || (it->events & events) == 0) continue;
        // Calls a copy, because the action may erase its own entry or make the vector reallocate
        // while it runs.
        Action action = it->action;
        action(*this, event);
    }
}

void Control::touchesBegan(const TouchList& touches, const TouchEvent& event) {
    // While one touch is tracked, further touches are ignored; of several starting together only
    // the first in the list is considered.
    if (tracked_ != nullptr || touches.empty()) return;
    const Touch* touch = touches.front();
    if (!beginTracking(*touch, event)) return;
    tracked_ = touch;
    touchInside_ = true;
    setHighlighted(true);
    ControlEvents e = events(ControlEvent::TouchDown);
    if (touch->tapCount() > 1) e |= events(ControlEvent::TouchDownRepeat);
    sendActions(e, &event);
}

void Control::touchesMoved(const TouchList& touches, const TouchEvent& event) {
    if (tracked_ == nullptr || std::find(touches.begin(), touches.end(), tracked_) == touches.end()) return;
    const Touch& touch = *tracked_;
    const bool inside = isInsideForTracking(touch.location(this));
    // A subclass that stops the tracking gets cancelTracking, but no control event is sent, not
    // even TouchCancel.
    if (!continueTracking(touch, event)) {
        tracked_ = nullptr;
        touchInside_ = false;
        setHighlighted(false);
        cancelTracking(event);
        return;
    }
    touchInside_ = inside;
    setHighlighted(inside);
    sendActions(events(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside), &event);
}

void Control::touchesEnded(const TouchList& touches, const TouchEvent& event) {
    if (tracked_ == nullptr || std::find(touches.begin(), touches.end(), tracked_) == touches.end()) return;
    // The reference stays usable after tracked_ is cleared below, as it names the Touch itself and
    // not the member.
    const Touch& touch = *tracked_;
    const bool inside = isInsideForTracking(touch.location(this));
    tracked_ = nullptr;
    touchInside_ = false;
    setHighlighted(false);
    endTracking(touch, event);
    sendActions(events(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside), &event);
}

void Control::touchesCancelled(const TouchList& touches, const TouchEvent& event) {
    if (tracked_ == nullptr || std::find(touches.begin(), touches.end(), tracked_) == touches.end()) return;
    tracked_ = nullptr;
    touchInside_ = false;
    setHighlighted(false);
    cancelTracking(event);
    sendActions(events(ControlEvent::TouchCancel), &event);
}

}  // namespace orvo::ui
