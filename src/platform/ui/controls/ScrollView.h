// Scroll views: a clipped window onto content larger than the view, moved by dragging.
//
// The content offset is the bounds' origin: subviews are laid out in content coordinates and
// the view shows the part from the offset on. A drag moves the content with the finger and
// stops at the content's edges; setContentOffset places it anywhere (the screens' code may
// scroll past the end on purpose). Touches that begin on a subview that does not handle moves
// (a list row, a label) still drag, since unhandled touches travel up to this view.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace orvo::ui {

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // The largest offset a drag reaches: content size less the view's size, not below 0.
    Point maxContentOffset() const;
    // Scrolls as little as needed so that rect (content coordinates) is visible, within the
    // content's edges.
    void scrollRectToVisible(const Rect& rect);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool isDragging() const { return dragging_; }

    // Told after every change of the offset.
    void setScrollHandler(std::function<void(ScrollView&)> handler) { onScroll_ = std::move(handler); }

    void touchesBegan(const TouchList& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchList& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchList& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchList& touches, const TouchEvent& event) override;

private:
    Point clampOffset(Point offset) const;
    void adoptTouch(const TouchList& touches, const TouchEvent& event);

    Size contentSize_{};
    bool scrollEnabled_ = true;
    bool dragging_ = false;
    const Touch* dragTouch_ = nullptr;
    std::function<void(ScrollView&)> onScroll_;
};

using ScrollViewPtr = std::shared_ptr<ScrollView>;

}  // namespace orvo::ui
