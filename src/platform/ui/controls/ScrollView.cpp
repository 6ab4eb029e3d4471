// Scroll views: offset bookkeeping and dragging.
#include "platform/ui/controls/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace orvo::ui {

// Keeps the scroll position in the view's bounds origin, so moving the origin is what scrolls the
// subviews. A single touch drives a drag: adoptTouch picks it, touchesMoved turns its movement
// into an offset, and touchesEnded lets go of it. Drags and scrollRectToVisible limit the offset
// with clampOffset before calling setContentOffset, which itself accepts any finite position and
// then tells the handler.
ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentSize(Size size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    contentSize_ = Size{std::max(0.0f, size.width), std::max(0.0f, size.height)};
}

void ScrollView::setContentOffset(Point offset) {
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    // A handler that sets the same offset again stops here instead of calling itself without end.
    if (offset == contentOffset()) return;
    setBoundsOrigin(offset);
    setNeedsDisplay();
    if (onScroll_) onScroll_(*this);
}

Point ScrollView::maxContentOffset() const {
    return Point{std::max(0.0f, contentSize_.width - bounds().width()),
                 std::max(0.0f, contentSize_.height - bounds().height())};
}

Point ScrollView::clampOffset(Point offset) const {
    const Point max = maxContentOffset();
    return Point{std::clamp(offset.x, 0.0f, max.x), std::clamp(offset.y, 0.0f, max.y)};
}

void ScrollView::scrollRectToVisible(const Rect& rect) {
    const Rect visible = bounds();
    Point offset = visible.origin;
    if (rect.maxX() > visible.maxX()) offset.x = rect.maxX() - visible.width();
    // Tested against the new offset, so the left edge wins when rect is wider than the view.
    // Vertically, a 100-point view at 0 asked for 150 to 180 moves to 80.
    if (rect.minX() < offset.x) offset.x = rect.minX();
    if (rect.maxY() > visible.maxY()) offset.y = rect.maxY() - visible.height();
    if (rect.minY() < offset.y) offset.y = rect.minY();
    setContentOffset(clampOffset(offset));
}

void ScrollView::adoptTouch(const TouchList& touches, const TouchEvent& event) {
    // A drag touch whose end went to a subview is gone from the screen and makes way.
    const TouchList& all = event.allTouches();
    if (dragTouch_ != nullptr && std::find(all.begin(), all.end(), dragTouch_) == all.end()) {
        dragTouch_ = nullptr;
        dragging_ = false;
    }
    // The first finger keeps the drag, and others are ignored until it is released. The stored
    // pointer is only compared, never dereferenced, as its touch may be gone.
    if (dragTouch_ == nullptr && !touches.empty()) dragTouch_ = touches.front();
}

void ScrollView::touchesBegan(const TouchList& touches, const TouchEvent& event) { adoptTouch(touches, event); }

void ScrollView::touchesMoved(const TouchList& touches, const TouchEvent& event) {
    if (!scrollEnabled_) return;
    // A touch that began on a subview arrives here first with a move.
    adoptTouch(touches, event);
    for (const Touch* t : touches) {
        if (t != dragTouch_) continue;
        // Window coordinates: the view's own space moves with the offset.
        const Point now = t->locationInWindow();
        const Point before = t->previousLocationInWindow();
        const Point delta = convertPointFromView(now, nullptr) - convertPointFromView(before, nullptr);
        dragging_ = true;
        // The content follows the finger: moving 10 points down lowers the offset by 10. An offset
        // set past the end returns to the edge here.
        setContentOffset(clampOffset(contentOffset() - delta));
    }
}

void ScrollView::touchesEnded(const TouchList& touches, const TouchEvent& event) {
    for (const Touch* t : touches) {
        if (t == dragTouch_) {
            dragTouch_ = nullptr;
            dragging_ = false;
        }
    }
}

void ScrollView::touchesCancelled(const TouchList& touches, const TouchEvent& event) { touchesEnded(touches, event); }

}  // namespace orvo::ui
