// The window: touch routing with tap counts, first responder, repaint region and rendering.
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Bitmap.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/View.h"

namespace orvo::ui {

namespace {

// Callers use it to turn away NaN and infinite coordinates, which would otherwise be stored in a
// touch and spread into later distance checks.
bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---- DirtyRegion ----

void DirtyRegion::add(const Rect& rect) {
    if (rect.isEmpty() || !std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height())) {
        return;
    }
    // Snapping comes before merging, so the comparisons below work on whole points: an edge span
    // of 1.2 to 3.5 becomes 1 to 4.
    Rect r = rect.integral();
    // Merge with every rectangle it touches, until none is left to merge with.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = rects_.begin(); it != rects_.end(); ++it) {
            // Returning is also right after a merge: the rectangles erased so far are part of r,
            // and this one contains r, so no area is lost.
            if (it->contains(r)) return;
            if (it->intersects(r) || r.contains(*it)) {
                r = r.unionWith(*it);
                rects_.erase(it);
                merged = true;
                // The erase invalidated the iterator, and the grown r may now touch rectangles
                // already passed, so the scan starts again. Each restart removes one rectangle, so
                // it ends.
                break;
            }
        }
    }
    rects_.push_back(r);
    // The ninth separate rectangle collapses the list into one box, trading some extra repainting
    // for a bounded list.
    if (rects_.size() > kMaxRects) {
        Rect all = bounds();
        rects_.assign(1, all);
    }
}

Rect DirtyRegion::bounds() const {
    Rect b;
    for (const Rect& r : rects_) b = b.unionWith(r);
    return b;
}

// ---- Viewport ----

Viewport Viewport::fit(Size logical, int pixelWidth, int pixelHeight) {
    // The negated comparisons also catch NaN sizes. The default viewport has scale 1, so toLogical
    // never divides by zero here.
    if (!(logical.width > 0.0f) || !(logical.height > 0.0f) || pixelWidth <= 0 || pixelHeight <= 0) return {};
    // The tighter axis decides the scale. For 320 x 480 points in 1080 x 1920 pixels the ratios
    // are 3.375 and 4, so s is 3.375, the picture is 1620 pixels high and offsetY is 150.
    const float s = std::min(static_cast<float>(pixelWidth) / logical.width, static_cast<float>(pixelHeight) / logical.height);
    // Whole-pixel offsets keep the edges of the picture on pixel boundaries.
    return Viewport{s, std::floor((static_cast<float>(pixelWidth) - logical.width * s) * 0.5f),
                    std::floor((static_cast<float>(pixelHeight) - logical.height * s) * 0.5f)};
}

// ---- Window ----

Window::Window(Idiom idiom) : Window(logicalSize(idiom), idiom) {}

Window::Window(Size size, Idiom idiom) : idiom_(idiom), size_(size), root_(std::make_shared<View>(Rect{Point{}, size})) {
    root_->window_ = this;
    // No redraw handler can be installed yet, so the window starts dirty without a call; a backend
    // must check needsRedraw for the first frame.
    invalidateAll();
}

// Other owners can keep the views alive longer than the window, so the tree is made to drop its
// window pointer. Touches and first responder go first, without cancel or resign callbacks.
Window::~Window() {
    touches_.clear();
    firstResponder_ = nullptr;
    root_->setWindowRecursively(nullptr);
}

void Window::addSubview(const std::shared_ptr<View>& view) { root_->addSubview(view); }

void Window::setBackgroundColor(Color color) {
    background_ = color;
    invalidateAll();
}

void Window::invalidate(const Rect& windowRect) {
    const Rect r = windowRect.intersection(bounds());
    if (r.isEmpty()) return;
    // The handler runs only when the region goes from clean to dirty; further requests before the
    // next render are added silently.
    const bool wasClean = dirty_.isEmpty();
    dirty_.add(r);
    if (wasClean && onRedrawRequest_) onRedrawRequest_();
}

std::vector<Rect> Window::render(Bitmap& target, const Viewport& vp, bool all) {
    std::vector<Rect> changed;
    // Returning before the region is cleared keeps the pending repaints for a later call with a
    // usable target.
    if (target.isEmpty()) return changed;
    // The rectangles are copied and the region cleared before any drawing, so an invalidation made
    // while drawing counts for the next frame instead of being wiped.
    std::vector<Rect> areas = all ? std::vector<Rect>{bounds()} : dirty_.rects();
    dirty_.clear();
    const Rect whole{0.0f, 0.0f, static_cast<float>(target.width()), static_cast<float>(target.height())};
    if (all) changed.push_back(whole);
    DrawContext ctx(target, vp.scale, Point{vp.offsetX, vp.offsetY});
    ctx.setCompositing(true);
    cairo_t* cr = static_cast<cairo_t*>(ctx.cairoContext());
    for (const Rect& area : areas) {
        // The area in whole pixels, so that neighbouring areas meet without seams.
        const Point p0 = vp.toPixel(area.origin), p1 = vp.toPixel(Point{area.maxX(), area.maxY()});
        // Everything, letterbox bars included, when all is asked for.
        const Rect px = all ? whole : Rect{p0.x, p0.y, p1.x - p0.x, p1.y - p0.y}.integral().intersection(whole);
        if (px.isEmpty()) continue;
        // The rounded pixel area is converted back to points so that the tree is redrawn over
        // every pixel cleared below. At scale 1.5 without offset, points 1 to 3 are pixels 1.5 to
        // 4.5, widened to 1 to 5, which is about 0.67 to 3.33 points.
        const Point l0 = vp.toLogical(px.origin), l1 = vp.toLogical(Point{px.maxX(), px.maxY()});
        const Rect logicalArea{l0.x, l0.y, l1.x - l0.x, l1.y - l0.y};
        ctx.save();
        // The area's own pixels first get the window's background (letterbox bars included),
        // unless a screen on the root covers the area opaquely.
        const bool covered = (root_->coversOpaquely() && root_->frame().contains(logicalArea)) ||
                             std::any_of(root_->subviews().begin(), root_->subviews().end(), [&](const auto& v) {
                                 return v->coversOpaquely() && v->frame().contains(logicalArea);
                             });
        // In a full render with letterbox bars, logicalArea reaches beyond the window, so a view
        // that only fills the window does not count as covering it and the bars get painted.
        if (!covered) {
            cairo_save(cr);
            // px is in target pixels, so the viewport's scale and offset must not apply to it.
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, px.x(), px.y(), px.width(), px.height());
            cairo_clip(cr);
            // SOURCE replaces the old pixels instead of blending, so a translucent background does
            // not build up over earlier frames.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, background_.r, background_.g, background_.b, background_.a);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        // Limiting the clip to the window keeps views that stick out of it from drawing into the
        // letterbox bars.
        ctx.clipToRect(logicalArea.intersection(bounds()));
        root_->renderTree(ctx, logicalArea);
        ctx.restore();
        if (!all) changed.push_back(px);
    }
    return changed;
}

View* Window::hitTest(Point p) {
    if (!finitePoint(p) || !bounds().contains(p)) return nullptr;
    return root_->hitTest(p);
}

TouchList Window::allTouches() const {
    TouchList out;
    for (const auto& [id, t] : touches_) out.push_back(t.get());
    return out;
}

void Window::deliver(Touch& touch, TouchPhase phase, double time) {
    // This reference keeps the view alive through its handler, even if the handler takes it out of
    // the tree.
    std::shared_ptr<View> view = touch.view_;
    if (!view) return;
    TouchList all = allTouches();
    // Ended and cancelled touches have already left touches_, so they are added back for the event
    // to list them.
    if (std::find(all.begin(), all.end(), &touch) == all.end()) all.push_back(&touch);
    const TouchEvent event(time, std::move(all));
    const TouchList mine{&touch};
    switch (phase) {
        case TouchPhase::Began: view->touchesBegan(mine, event); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: view->touchesMoved(mine, event); break;
        case TouchPhase::Ended: view->touchesEnded(mine, event); break;
        case TouchPhase::Cancelled: view->touchesCancelled(mine, event); break;
    }
}

void Window::touchBegan(uint64_t id, Point location, double time) {
    if (touches_.count(id) != 0 || !finitePoint(location)) return;
    View* hit = hitTest(location);
    if (hit == nullptr) return;
    // A view not owned by a shared_ptr gives null here and the touch is dropped, where
    // shared_from_this would throw.
    std::shared_ptr<View> view = hit->weak_from_this().lock();
    if (!view) return;
    if (!view->isMultipleTouchEnabled()) {
        for (const auto& [otherId, t] : touches_) {
            // The extra finger is never recorded, so its later moves and end are ignored as an
            // unknown id.
            if (t->view() == hit) return;  // one finger at a time on this view
        }
    }
    auto touch = std::make_shared<Touch>();
    touch->id_ = id;
    touch->phase_ = TouchPhase::Began;
    touch->timestamp_ = time;
    touch->location_ = touch->previous_ = location;
    // If the last touch ended at 10.00, one beginning at 10.25 and 12 points away raises the
    // count; at 10.35 it starts again at 1. A begin time earlier than that end does not count as a
    // repeat.
    const bool repeat = time - lastTap_.time <= kMultiTapInterval && time >= lastTap_.time &&
                        distance(location, lastTap_.location) <= kMultiTapDistance;
    touch->tapCount_ = repeat ? lastTap_.count + 1 : 1;
    touch->view_ = std::move(view);
    // Registered before delivery, so a handler that cancels all touches reaches this one too.
    touches_[id] = touch;
    deliver(*touch, TouchPhase::Began, time);
}

void Window::touchMoved(uint64_t id, Point location, double time) {
    auto it = touches_.find(id);
    if (it == touches_.end() || !finitePoint(location)) return;
    // The copy keeps the touch alive if the handler causes its map entry to be erased.
    std::shared_ptr<Touch> touch = it->second;
    touch->previous_ = touch->location_;
    touch->location_ = location;
    touch->timestamp_ = time;
    touch->phase_ = TouchPhase::Moved;
    deliver(*touch, TouchPhase::Moved, time);
}

void Window::touchEnded(uint64_t id, Point location, double time) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    std::shared_ptr<Touch> touch = it->second;
    touches_.erase(it);
    // When the finger lifts where it last moved to, previous_ stays as it was: after a move from
    // 10 to 14 and an end at 14, handlers still see the step from 10. A non-finite end location
    // keeps the last good one.
    if (finitePoint(location) && !(location == touch->location_)) {
        touch->previous_ = touch->location_;
        touch->location_ = location;
    }
    touch->timestamp_ = time;
    touch->phase_ = TouchPhase::Ended;
    lastTap_ = LastTap{time, touch->location_, touch->tapCount_};
    deliver(*touch, TouchPhase::Ended, time);
}

// Unlike touchEnded, this leaves lastTap_ alone, so a cancelled touch never becomes the start of a
// multiple tap.
void Window::touchCancelled(uint64_t id, double time) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    std::shared_ptr<Touch> touch = it->second;
    touches_.erase(it);
    touch->timestamp_ = time;
    touch->phase_ = TouchPhase::Cancelled;
    deliver(*touch, TouchPhase::Cancelled, time);
}

void Window::cancelAllTouches(double time) {
    // The ids are collected first because touchCancelled erases from the map. One that a handler
    // has already removed is simply not found.
    std::vector<uint64_t> ids;
    for (const auto& [id, t] : touches_) ids.push_back(id);
    for (uint64_t id : ids) touchCancelled(id, time);
}

void Window::textInput(std::string_view utf8) {
    if (firstResponder_ != nullptr && !utf8.empty()) firstResponder_->insertText(utf8);
}

void Window::keyDown(Key key) {
    if (firstResponder_ != nullptr) firstResponder_->keyDown(key);
}

bool Window::setFirstResponder(View* view) {
    // Null succeeds here only when there is no first responder; to give one up,
    // resignFirstResponder is used.
    if (view == firstResponder_) return true;
    if (view == nullptr || view->window() != this) return false;
    View* old = firstResponder_;
    if (old != nullptr) {
        // The current responder can refuse, and then nothing has changed yet.
        if (!old->shouldResignFirstResponder()) return false;
        firstResponder_ = nullptr;
        old->didResignFirstResponder();
    }
    firstResponder_ = view;
    view->didBecomeFirstResponder();
    // Passing focus from one view to another sends no notice, so text input stays on without a
    // flicker.
    if (old == nullptr && onTextInput_) onTextInput_(true);
    return true;
}

bool Window::resignFirstResponder(View* view) {
    // A view that is not the first responder has nothing to give up, which counts as success.
    if (view != firstResponder_ || view == nullptr) return true;
    if (!view->shouldResignFirstResponder()) return false;
    firstResponder_ = nullptr;
    view->didResignFirstResponder();
    if (onTextInput_) onTextInput_(false);
    return true;
}

// The leaving view is not asked whether it agrees: firstResponder_ is a raw pointer and would
// dangle if the view were destroyed after leaving. A responder deeper in the leaving subtree is
// covered as well.
void Window::viewWillLeave(View* view) {
    if (firstResponder_ != nullptr && firstResponder_->isDescendantOf(view)) {
        View* old = firstResponder_;
        firstResponder_ = nullptr;
        old->didResignFirstResponder();
        if (onTextInput_) onTextInput_(false);
    }
}

}  // namespace orvo::ui
