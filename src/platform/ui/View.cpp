// Views: geometry, the tree, repaint requests, hit testing, drawing and default touch handling.
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Bitmap.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Window.h"

namespace orvo::ui {

namespace {

// Views more transparent than this neither draw nor take touches.
constexpr float kMinVisibleAlpha = 0.01f;

// The geometry setters use this to refuse NaN and infinity, which would otherwise spread into
// every conversion and dirty rectangle computed from the view.
bool finiteRect(const Rect& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

}  // namespace

// The layer gets a raw pointer back to its view, which the destructor must clear because the layer
// is shared.
View::View() : layer_(std::make_shared<Layer>()) { layer_->host_ = this; }

// A virtual call made during construction cannot reach a subclass's override, so a subclass does
// not hear of this first size through didResize.
View::View(const Rect& frame) : View() { setFrame(frame); }

View::~View() {
    if (window_ != nullptr) window_->viewWillLeave(this);
    // Subviews and the layer are held by shared pointers and may outlive this view, so their raw
    // pointers to it are cleared.
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    layer_->host_ = nullptr;
}

// The frame is not stored but derived from centre and size: centre (60, 40) with size 100 x 40
// gives the origin (10, 20).
Rect View::frame() const {
    return Rect{center_.x - size_.width * 0.5f, center_.y - size_.height * 0.5f, size_.width, size_.height};
}

void View::setFrame(const Rect& frame) {
    if (!finiteRect(frame)) return;
    const Size old = size_;
    // The area is invalidated twice, here with the old geometry to repaint what the view uncovers,
    // and again after the change for where it now lies.
    invalidateArea();
    // Negative sizes become zero, and the centre is then computed from the clamped size so that
    // the frame's origin stays as asked.
    size_ = Size{std::max(0.0f, frame.width()), std::max(0.0f, frame.height())};
    center_ = Point{frame.x() + size_.width * 0.5f, frame.y() + size_.height * 0.5f};
    layer_->size_ = size_;
    invalidateArea();
    // Called last, when size, centre and layer agree, so the handler can lay out from the new
    // geometry.
    if (old != size_) didResize();
}

// The centre stays put, so a new size grows or shrinks the frame on both sides: with the centre at
// x = 60, going from 100 to 120 wide moves the frame's left edge from 10 to 0.
void View::setBounds(const Rect& bounds) {
    if (!finiteRect(bounds)) return;
    const Size old = size_;
    invalidateArea();
    boundsOrigin_ = bounds.origin;
    size_ = Size{std::max(0.0f, bounds.width()), std::max(0.0f, bounds.height())};
    layer_->size_ = size_;
    backingDirty_ = this->bounds();
    invalidateArea();
    if (old != size_) didResize();
}

void View::setBoundsOrigin(Point origin) {
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    backingDirty_ = bounds();  // other parts of the view's own space come into sight
    invalidateArea();
}

// Only the position changes, so the kept pixels stay valid and backingDirty_ is left alone; just
// the old and new places in the window are repainted.
void View::setCenter(Point center) {
    if (!std::isfinite(center.x) || !std::isfinite(center.y)) return;
    invalidateArea();
    center_ = center;
    invalidateArea();
}

// An index past the end is cut back to the end, which puts the view in front of its siblings.
void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size() + 1); }

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    // Refuses null, the view itself and any of its ancestors, since a cycle would make the walks
    // up the superview chain endless.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    // The caller's reference may point into subviews_ itself, as from bringSubviewToFront, so a
    // copy is needed before the erase below shifts the elements.
    std::shared_ptr<View> keep = view;
    if (keep->superview_ == this) {
        // Moving within this view: take it out, then the index counts without it.
        auto it = std::find(subviews_.begin(), subviews_.end(), keep);
        const size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The erase moved later siblings down by one. In [A, B, C], putting A above B asks for
        // index 2; A was at 0, so the index becomes 1 and the result is [B, A, C].
        if (index > old) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), keep);
        keep->invalidateArea();
        return;
    }
    // Leaves any former parent first, so that a view is in only one list of subviews. The index is
    // limited afterwards, because the hooks run by the removal may have changed this list.
    keep->removeFromSuperview();
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), keep);
    keep->setSuperview(this);
}

// If sibling is not a subview here, the view goes to the front.
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const auto& v) { return v.get() == sibling; });
    insertSubview(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

// If sibling is not a subview here, the view goes to the back, at index 0.
void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const auto& v) { return v.get() == sibling; });
    insertSubview(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    insertSubview(*it, subviews_.size());
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    insertSubview(*it, 0);
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (parent == nullptr) return;
    // This must come before detaching: the window and the superview chain are both needed to work
    // out which part of the window to repaint.
    invalidateArea();
    // Keep this view alive until it is fully detached (the superview may hold the last reference).
    std::shared_ptr<View> keep = weak_from_this().lock();
    if (window_ != nullptr) {
        // The window is told while the view still belongs to it and to the tree; only then are the
        // window pointers cleared.
        window_->viewWillLeave(this);
        setWindowRecursively(nullptr);
    }
    parent->detachChild(this);
    superview_ = nullptr;
    didMoveToSuperview();
}

// Drops the parent's reference only; the caller clears the child's superview_ and must keep the
// child alive meanwhile.
void View::detachChild(View* child) {
    subviews_.erase(std::remove_if(subviews_.begin(), subviews_.end(), [child](const auto& v) { return v.get() == child; }),
                    subviews_.end());
}

void View::setSuperview(View* superview) {
    superview_ = superview;
    // The window comes from the new parent and is set before invalidateArea, which does nothing
    // without one.
    setWindowRecursively(superview != nullptr ? superview->window_ : nullptr);
    invalidateArea();
    didMoveToSuperview();
}

void View::setWindowRecursively(Window* window) {
    if (window_ == window) return;
    window_ = window;
    // Subviews are updated before didMoveToWindow is called here, so the hooks run from the leaves
    // upward.
    for (auto& sub : subviews_) sub->setWindowRecursively(window);
    didMoveToWindow();
}

// A view counts as its own descendant.
bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v != nullptr; v = v->superview_) {
        if (v == ancestor) return true;
    }
    return false;
}

// Searches depth first, the view itself before its subviews and those from back to front; the
// first match wins.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

Window* View::window() const { return window_; }

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    // invalidateArea ignores hidden views, so it has to run before the flag is set when hiding and
    // after it is cleared when showing.
    if (hidden) invalidateArea();
    hidden_ = hidden;
    if (!hidden) invalidateArea();
    if (hidden && window_ != nullptr) window_->viewWillLeave(this);
}

void View::setAlpha(float alpha) {
    // A value that is not finite becomes 1, fully visible; others are limited to 0 through 1.
    const float a = std::clamp(std::isfinite(alpha) ? alpha : 1.0f, 0.0f, 1.0f);
    if (a == alpha_) return;
    alpha_ = a;
    invalidateArea();
}

void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
    if (clips == clipsToBounds_) return;
    invalidateArea();
    clipsToBounds_ = clips;
}

void View::setKeepsDrawing(bool keeps) {
    if (keeps == keepsDrawing_) return;
    keepsDrawing_ = keeps;
    // The kept bitmap is dropped in both directions: it is of no use when switched off, and must
    // be drawn anew when switched on.
    backing_.reset();
    setNeedsDisplay();
}

bool View::coversOpaquely() const {
    // Kept pixels count as opaque only while nothing in them is waiting to be redrawn, since the
    // result of the last scan may no longer hold after that.
    const bool keptOpaque = backing_ && backingOpaque_ && backingDirty_.isEmpty() && !uncached_;
    return !hidden_ && alpha_ >= 1.0f && (opaque_ || keptOpaque || (backgroundColor_ && backgroundColor_->a >= 1.0f));
}

void View::setNeedsDisplay() {
    backingDirty_ = bounds();
    invalidateInSelf(bounds());
}

void View::setNeedsDisplay(const Rect& rect) {
    const Rect r = rect.intersection(bounds());
    // One rectangle collects all requests until the next drawing, so two small areas in opposite
    // corners also redraw what lies between them.
    backingDirty_ = backingDirty_.unionWith(r);
    invalidateInSelf(r);
}

void View::invalidateInSelf(const Rect& r) {
    if (window_ == nullptr || r.isEmpty()) return;
    for (const View* v = this; v != nullptr; v = v->superview_) {
        // A hidden ancestor means none of this is on the screen, so there is nothing to repaint.
        if (v->hidden_) return;
    }
    window_->invalidate(convertRectToView(r, nullptr));
}

void View::invalidateArea() {
    if (window_ == nullptr || hidden_) return;
    // Subviews and sublayers may reach outside the frame when the view does not clip.
    Rect area = bounds();
    if (!clipsToBounds_) {
        area = area.unionWith(layer_->coveredInSelf());
        for (const auto& sub : subviews_) {
            if (!sub->hidden_) area = area.unionWith(sub->frame());
        }
    }
    // One point is added on each side, leaving room for edges that fall between pixels.
    invalidateInSelf(area.insetBy(-1.0f, -1.0f));
}

// Own coordinates to the superview's. With the frame at (10, 20) and a bounds origin of (0, 50),
// the point (5, 60) lands at (15, 30).
AffineTransform View::toSuperview() const {
    const Rect f = frame();
    return AffineTransform::translation(f.x() - boundsOrigin_.x, f.y() - boundsOrigin_.y);
}

// A null view means window coordinates.
Point View::convertPointToView(Point p, const View* view) const {
    // Up to the top of the tree (the window's root view sits at the window's origin), then down.
    for (const View* v = this; v != nullptr; v = v->superview_) p = v->toSuperview().apply(p);
    return view == nullptr ? p : view->convertPointFromView(p, nullptr);
}

Point View::convertPointFromView(Point p, const View* view) const {
    Point w = view != nullptr ? view->convertPointToView(p, nullptr) : p;
    std::vector<const View*> chain;
    for (const View* v = this; v != nullptr; v = v->superview_) chain.push_back(v);
    // The chain runs from this view up to the root, so it is walked in reverse to undo the root's
    // transform first and this view's last.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) w = (*it)->toSuperview().inverted().apply(w);
    return w;
}

// Views are only shifted against each other, never scaled or turned, so converting the origin is
// enough and the size carries over.
Rect View::convertRectToView(const Rect& r, const View* view) const {
    const Point o = convertPointToView(r.origin, view);
    return Rect{o, r.size};
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
    const Point o = convertPointFromView(r.origin, view);
    return Rect{o, r.size};
}

// The point is in this view's own coordinates. A view that refuses touches, or does not contain
// the point, also rules out all its subviews, even one that reaches outside it.
View* View::hitTest(Point p) {
    if (hidden_ || alpha_ < kMinVisibleAlpha || !userInteraction_ || !acceptsTouches()) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Later subviews are drawn on top, so the search runs backwards to find the frontmost one
    // first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        const Point q = sub->toSuperview().inverted().apply(p);
        if (View* hit = sub->hitTest(q)) return hit;
    }
    return this;
}

// Tells drawContent that there is nothing worth keeping. An override that calls this base method
// is therefore treated as a view that draws nothing.
void View::draw(DrawContext&, const Rect&) { drewNothing_ = true; }

// By default touches pass up the superview chain until an override handles them; they stay bound
// to the view they began in. The other three touch handlers work the same way.
void View::touchesBegan(const TouchList& touches, const TouchEvent& event) {
    if (superview_ != nullptr) superview_->touchesBegan(touches, event);
}
void View::touchesMoved(const TouchList& touches, const TouchEvent& event) {
    if (superview_ != nullptr) superview_->touchesMoved(touches, event);
}
void View::touchesEnded(const TouchList& touches, const TouchEvent& event) {
    if (superview_ != nullptr) superview_->touchesEnded(touches, event);
}
void View::touchesCancelled(const TouchList& touches, const TouchEvent& event) {
    if (superview_ != nullptr) superview_->touchesCancelled(touches, event);
}

// Fails for a view that is not in a window, since the window keeps track of the first responder.
bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder() || window_ == nullptr) return false;
    return window_->setFirstResponder(this);
}

// Outside a window the view cannot be first responder, so there is nothing to give up and the
// answer is true.
bool View::resignFirstResponder() {
    if (window_ == nullptr) return true;
    return window_->resignFirstResponder(this);
}

bool View::isFirstResponder() const { return window_ != nullptr && window_->firstResponder() == this; }

void View::renderTree(DrawContext& ctx, const Rect& dirty) {
    if (hidden_ || alpha_ < kMinVisibleAlpha) return;
    const Rect f = frame();
    const bool hasChildren = !subviews_.empty() || !layer_->sublayers_.empty();
    // A view with children that does not clip cannot be skipped by its frame alone, because they
    // may reach into the dirty area from outside it.
    if ((clipsToBounds_ || !hasChildren) && !f.intersects(dirty)) return;

    ctx.save();
    ctx.translate(f.x() - boundsOrigin_.x, f.y() - boundsOrigin_.y);
    // The dirty area moves into the view's own coordinates, the reverse of the translation just
    // given to the context, so that subviews can compare it with their frames.
    Rect own = dirty.offsetBy(boundsOrigin_.x - f.x(), boundsOrigin_.y - f.y());
    if (clipsToBounds_) {
        ctx.clipToRect(bounds());
        own = own.intersection(bounds());
    }
    // Alpha multiplies down the tree: a view at 0.5 inside another at 0.5 is drawn at 0.25.
    if (alpha_ < 1.0f) ctx.setAlpha(ctx.alpha() * alpha_);

    // The view's own drawing is limited to its bounds even when it does not clip, while subviews
    // get the wider area in own.
    const Rect ownDirty = own.intersection(bounds());
    if (!ownDirty.isEmpty()) {
        ctx.save();
        ctx.clipToRect(bounds());
        if (backgroundColor_) {
            ctx.setFillColor(*backgroundColor_);
            ctx.fillRect(ownDirty);
        }
        // The order from back to front is background colour, layer contents, the view's drawing,
        // sublayers, then subviews.
        if (const auto& contents = layer_->contents()) ctx.drawImage(*contents, bounds());
        drawContent(ctx, ownDirty);
        ctx.restore();
    }
    // Sublayers and subviews may change the tree while drawing: iterate copies.
    const std::vector<std::shared_ptr<Layer>> layers = layer_->sublayers_;
    for (const auto& l : layers) l->render(ctx);
    const std::vector<std::shared_ptr<View>> subs = subviews_;
    for (const auto& sub : subs) sub->renderTree(ctx, own);
    ctx.restore();
}

// Draws through a kept bitmap where possible: only its dirty part is drawn again, and the result
// is copied to the target. Otherwise draw runs straight on the target each time.
void View::drawContent(DrawContext& ctx, const Rect& dirty) {
    cairo_t* cr = static_cast<cairo_t*>(ctx.cairoContext());
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double s = ctx.scale();
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-3; };
    // Device position of the bounds' top-left corner: where the kept pixels go.
    const double left = m.x0 + boundsOrigin_.x * s, top = m.y0 + boundsOrigin_.y * s;
    // Kept pixels can be copied one to one only if the target has the plain scale, no rotation,
    // and the view's corner lies on a whole pixel.
    const bool onGrid = std::fabs(m.xx - s) < 1e-6 && std::fabs(m.yy - s) < 1e-6 && m.xy == 0.0 && m.yx == 0.0 &&
                        whole(left) && whole(top);
    // Rounded up so a partly covered last pixel is included: 33.5 points at scale 1.5 are 50.25
    // pixels, giving 51. The small allowance keeps float noise such as 100.0004 from adding a
    // pixel.
    const int pw = static_cast<int>(std::ceil(size_.width * s - 1e-3)), ph = static_cast<int>(std::ceil(size_.height * s - 1e-3));
    const bool keep = keepsDrawing_ && !uncached_ && onGrid && ctx.isCompositing();
    if (!keep || pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384) {
        drewNothing_ = false;
        CurrentContextScope scope(ctx);
        ctx.save();
        draw(ctx, dirty);
        ctx.restore();
        // Remembered so that later passes do not allocate a bitmap for a view without drawing of
        // its own.
        if (drewNothing_) uncached_ = true;
        return;
    }
    if (!backing_ || backing_->width() != pw || backing_->height() != ph || backingScale_ != static_cast<float>(s)) {
        backing_ = std::make_unique<Bitmap>(pw, ph);
        backingScale_ = static_cast<float>(s);
        // A new bitmap holds nothing yet, so the whole of the bounds must be drawn, whatever was
        // marked before.
        backingDirty_ = bounds();
    }
    if (!backingDirty_.isEmpty()) {
        // The part to draw again, on whole pixels, cleared first.
        const Rect d = backingDirty_.intersection(bounds()).offsetBy(-boundsOrigin_.x, -boundsOrigin_.y);
        const float fs = static_cast<float>(s);
        const Rect px = Rect{d.x() * fs, d.y() * fs, d.width() * fs, d.height() * fs}.integral();
        // Going to pixels and back puts the clip's edges on pixel borders, so clearing and
        // redrawing cover the same whole pixels and leave no blended seam.
        const Rect redo =
            Rect{px.x() / fs, px.y() / fs, px.width() / fs, px.height() / fs}.offsetBy(boundsOrigin_.x, boundsOrigin_.y);
        // Reset before draw runs, so that a setNeedsDisplay made while drawing is kept for the
        // next pass.
        backingDirty_ = Rect{};
        drewNothing_ = false;
        {
            // The bitmap's top-left pixel shows the bounds' origin of the view's own space.
            DrawContext own(*backing_, fs, Point{-boundsOrigin_.x * fs, -boundsOrigin_.y * fs});
            own.clipToRect(redo);
            cairo_t* oc = static_cast<cairo_t*>(own.cairoContext());
            // Old pixels are erased to transparent first; otherwise translucent drawing would
            // build up with each redraw. The normal operator must be back before draw runs.
            cairo_set_operator(oc, CAIRO_OPERATOR_CLEAR);
            cairo_paint(oc);
            cairo_set_operator(oc, CAIRO_OPERATOR_OVER);
            CurrentContextScope scope(own);
            draw(own, redo.intersection(bounds()));
        }
        if (drewNothing_) {
            // Nothing was drawn, so the memory is released, and uncached_ sends later passes down
            // the direct path.
            backing_.reset();
            uncached_ = true;
            return;
        }
        // Opaque kept pixels are copied rather than blended (the scan stops at the first
        // translucent pixel, so it costs little for the many views that have some).
        const uint32_t* p = backing_->data();
        const size_t n = static_cast<size_t>(pw) * static_cast<size_t>(ph);
        size_t i = 0;
        while (i < n && (p[i] >> 24) == 0xFFu) ++i;
        // The scan reached the end only if every pixel has full alpha.
        backingOpaque_ = i == n;
    }
    // The surface uses the bitmap's memory without copying it, so backing_ must stay in place
    // until the surface is destroyed below.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(backing_->data()),
                                                                   CAIRO_FORMAT_ARGB32, pw, ph, backing_->stride());
    cairo_save(cr);
    // The position is already in device pixels, so the scale must not apply a second time. The
    // clip set by the caller stays in force.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, surface, std::round(left), std::round(top));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    // An opaque view's pixels replace what is below (a plain copy, the cheapest composite).
    if ((opaque_ || backingOpaque_) && ctx.alpha() >= 1.0f) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // This paints the whole clip, which renderTree has limited to the bounds; with the SOURCE
    // operator a wider clip would also wipe pixels around the view.
    cairo_paint_with_alpha(cr, ctx.alpha());
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

}  // namespace orvo::ui
