// Touches: one per finger (or the mouse), from touch-down to lift or cancel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace orvo::ui {

class View;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// A touch keeps its identity (its address) from Began to Ended or Cancelled, so views may use it
// as a key. It stays bound to the view it began in, wherever it moves, also when that view is
// taken off the screen meanwhile.
class Touch {
public:
    uint64_t id() const { return id_; }
    TouchPhase phase() const { return phase_; }
    // Seconds of the up-time clock (the one timers use) at the last change.
    double timestamp() const { return timestamp_; }
    // 1 for a new touch; one more when it began within 0.3 s and 20 points of the end of the
    // previous tap.
    int tapCount() const { return tapCount_; }
    // The view it began in.
    View* view() const { return view_.get(); }

    Point locationInWindow() const { return location_; }
    Point previousLocationInWindow() const { return previous_; }
    // The location in view's coordinates (the window's when view is null).
    Point location(const View* view) const;
    Point previousLocation(const View* view) const;

private:
    friend class Window;

    uint64_t id_ = 0;
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_ = 0.0;
    int tapCount_ = 1;
    std::shared_ptr<View> view_;
    Point location_{};
    Point previous_{};
};

using TouchList = std::vector<Touch*>;

// What a touch handler is told besides its own touches: every touch on the screen now.
class TouchEvent {
public:
    TouchEvent(double timestamp, TouchList all) : timestamp_(timestamp), all_(std::move(all)) {}

    double timestamp() const { return timestamp_; }
    const TouchList& allTouches() const { return all_; }
    // The touches bound to view.
    TouchList touchesFor(const View* view) const;

private:
    double timestamp_ = 0.0;
    TouchList all_;
};

}  // namespace orvo::ui
