// Layers: geometry, looks, the sublayer tree, repaint requests and rendering.
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/DrawContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace orvo::ui {

namespace {
// Guards the geometry setters: a NaN or infinite coordinate would spread into every frame and
// repaint rectangle derived from it.
bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

// Sublayers can outlive this layer through other shared pointers, and hostView() follows
// superlayer_, so the back pointers must not be left dangling.
Layer::~Layer() {
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

// Derived from position, anchor and size: position (60, 30) with a centred anchor and size 100 x
// 40 gives the origin (10, 10).
Rect Layer::frame() const {
    return Rect{position_.x - anchor_.x * size_.width, position_.y - anchor_.y * size_.height, size_.width, size_.height};
}

void Layer::setFrame(const Rect& frame) {
    if (!finitePoint(frame.origin) || !std::isfinite(frame.width()) || !std::isfinite(frame.height())) return;
    // Geometry setters invalidate twice: before the change for the area being left, after it for
    // the area now covered. Without the first call the old picture would stay on screen.
    invalidateCovered();
    size_ = Size{std::max(0.0f, frame.width()), std::max(0.0f, frame.height())};
    position_ = Point{frame.x() + anchor_.x * size_.width, frame.y() + anchor_.y * size_.height};
    invalidateCovered();
}

void Layer::setSize(Size size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    invalidateCovered();
    // The position stays put, so the layer grows about its anchor: widening a centred layer at x =
    // 0 from 100 to 200 moves its left edge to -50.
    size_ = Size{std::max(0.0f, size.width), std::max(0.0f, size.height)};
    invalidateCovered();
}

void Layer::setPosition(Point position) {
    if (!finitePoint(position)) return;
    invalidateCovered();
    position_ = position;
    invalidateCovered();
}

void Layer::setAnchorPoint(Point anchor) {
    if (!finitePoint(anchor)) return;
    invalidateCovered();
    anchor_ = anchor;
    invalidateCovered();
}

void Layer::setTransform(const AffineTransform& transform) {
    invalidateCovered();
    transform_ = transform;
    invalidateCovered();
}

void Layer::setContents(std::shared_ptr<Image> image) {
    contents_ = std::move(image);
    // Contents do not alter the covered area, so one request is enough; the same holds for the
    // other setters that invalidate once.
    invalidateCovered();
}

void Layer::setContentsRect(const Rect& unitRect) {
    contentsRect_ = unitRect;
    invalidateCovered();
}

void Layer::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    invalidateCovered();
}

void Layer::setOpacity(float opacity) {
    opacity_ = std::clamp(std::isfinite(opacity) ? opacity : 1.0f, 0.0f, 1.0f);
    invalidateCovered();
}

void Layer::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    // The covered area is computed for visible layers only; repaint it while visible.
    if (hidden) {
        hidden_ = false;
        invalidateCovered();
        hidden_ = true;
    } else {
        invalidateCovered();
    }
}

void Layer::setMasksToBounds(bool masks) {
    // Masking changes how far overflowing sublayers count: the wide area is seen before the change
    // when masking is turned on, and after it when turned off.
    invalidateCovered();
    masksToBounds_ = masks;
    invalidateCovered();
}

void Layer::setDelegate(LayerDelegate* delegate) {
    delegate_ = delegate;
    invalidateCovered();
}

void Layer::setNeedsDisplay() { invalidateCovered(); }

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size() + 1); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    // Adding itself or an ancestor is ignored, since a cycle would make the upward walks and the
    // recursive rendering endless.
    if (!layer || layer.get() == this) return;
    // A layer cannot hold one of its own ancestors.
    for (const Layer* up = superlayer_; up != nullptr; up = up->superlayer_) {
        if (up == layer.get()) return;
    }
    // The argument may refer to an element of the very list that the removal erases from, so a
    // copy of the pointer keeps the layer alive.
    std::shared_ptr<Layer> keep = layer;
    keep->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this list: moving A to index 3 in [A, B,
    // C] leaves two entries, so A goes in at 2, the end.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(index), keep);
    keep->superlayer_ = this;
    keep->invalidateCovered();
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (parent == nullptr) return;
    // Must come before the link is cut, because the host view is found through superlayer_.
    invalidateCovered();
    // Erasing may drop the last other owner; this reference keeps the object valid until the
    // function ends. It requires that the layer is owned by a shared_ptr.
    std::shared_ptr<Layer> keep = shared_from_this();
    auto& subs = parent->sublayers_;
    subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
    superlayer_ = nullptr;
}

bool Layer::hasSublayer(const Layer* layer) const {
    return std::any_of(sublayers_.begin(), sublayers_.end(), [layer](const auto& l) { return l.get() == layer; });
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& layer) {
    if (!layer || old == layer.get()) return;
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [old](const auto& l) { return l.get() == old; });
    if (it == sublayers_.end()) return;
    const size_t index = static_cast<size_t>(it - sublayers_.begin());
    (*it)->removeFromSuperlayer();
    // The new layer may have been a sublayer here already, before the old one.
    const bool wasBefore = layer->superlayer_ == this && std::find(sublayers_.begin(), sublayers_.begin() + static_cast<ptrdiff_t>(index), layer) != sublayers_.begin() + static_cast<ptrdiff_t>(index);
    // insertSublayer takes the layer out first, which shifts later positions down by one.
    // Replacing C by A in [A, B, C]: index 2 becomes 1, and the result is [B, A].
    insertSublayer(layer, wasBefore ? index - 1 : index);
}

View* Layer::hostView() const {
    const Layer* l = this;
    while (l->superlayer_ != nullptr) l = l->superlayer_;
    return l->host_;
}

AffineTransform Layer::toSuperlayer() const {
    // Applied in written order: the anchor moves to the origin, the transform acts there, and the
    // result moves to position. Rotation and scaling therefore leave the anchor point in place.
    return AffineTransform::translation(-anchor_.x * size_.width, -anchor_.y * size_.height)
        .concat(transform_)
        .concat(AffineTransform::translation(position_.x, position_.y));
}

Rect Layer::coveredInHost() const {
    // The root layer of a view is the view's own space; sublayers map through their chain.
    AffineTransform toHost;
    for (const Layer* l = this; l->superlayer_ != nullptr; l = l->superlayer_) toHost = toHost.concat(l->toSuperlayer());
    return toHost.apply(coveredInSelf());
}

// Unmasked sublayers can enlarge the area: bounds of 100 x 100 with a sublayer at (80, 80) sized
// 50 x 50 cover 130 x 130. Hidden ones add nothing.
Rect Layer::coveredInSelf() const {
    Rect covered = bounds();
    if (masksToBounds_) return covered;
    for (const auto& sub : sublayers_) {
        if (!sub->hidden_) covered = covered.unionWith(sub->toSuperlayer().apply(sub->coveredInSelf()));
    }
    return covered;
}

void Layer::invalidateCovered() {
    if (hidden_) return;
    for (const Layer* up = superlayer_; up != nullptr; up = up->superlayer_) {
        // A hidden layer on the way up hides this one too, so no repaint is needed; a hidden root
        // above does not stop the request.
        if (up->hidden_ && up->superlayer_ != nullptr) return;
    }
    View* host = hostView();
    if (host == nullptr) return;
    // A root layer stands for the whole view, so the view is redrawn entirely instead of by
    // rectangle.
    if (superlayer_ == nullptr) {
        host->setNeedsDisplay();
        return;
    }
    // Antialiased edges reach one point beyond the geometry.
    host->invalidateInSelf(coveredInHost().insetBy(-1.0f, -1.0f));
}

void Layer::render(DrawContext& ctx) {
    if (hidden_ || opacity_ <= 0.0f) return;
    ctx.save();
    ctx.concat(toSuperlayer());
    // Opacity multiplies down the tree: 0.5 inside 0.5 draws at 0.25. The outer save and restore
    // keep it, the transform and the clip away from siblings.
    if (opacity_ < 1.0f) ctx.setAlpha(ctx.alpha() * opacity_);
    if (masksToBounds_) ctx.clipToRect(bounds());
    if (backgroundColor_) {
        ctx.setFillColor(*backgroundColor_);
        ctx.fillRect(bounds());
    }
    if (contents_ && size_.width > 0.0f && size_.height > 0.0f) {
        const Size is = contents_->size();
        // Turns the unit rectangle into image points: (0.5, 0, 0.5, 1) of a 64 x 32 image is (32,
        // 0, 32, 32), which is stretched over the bounds.
        const Rect src{contentsRect_.x() * is.width, contentsRect_.y() * is.height, contentsRect_.width() * is.width,
                       contentsRect_.height() * is.height};
        ctx.drawImage(*contents_, src, bounds());
    }
    if (delegate_ != nullptr) {
        // Isolates the delegate's state changes, so its transforms or clips do not affect the
        // sublayers drawn next.
        ctx.save();
        delegate_->drawLayer(*this, ctx);
        ctx.restore();
    }
    // Sublayers may change the tree while drawing (a delegate that adds a layer): iterate a copy.
    const std::vector<std::shared_ptr<Layer>> subs = sublayers_;
    for (const auto& sub : subs) sub->render(ctx);
    ctx.restore();
}

}  // namespace orvo::ui
