// Views: the retained tree the screens are built from.
//
// How it works: every view has a frame in its superview's space and bounds in its own (the
// bounds' origin is the point of its own space shown at its top-left: scrolling moves it).
// The window owns hit testing, touch capture, clipping and invalidation. Drawing a frame, the
// window walks the tree: each view draws its background colour, then its own content (draw),
// then its layer's sublayers, then its subviews in order, each inside its parent's clip when the
// parent clips (save, translate, clip, restore). Views that lie outside the repainted region are
// skipped. What draw() paints is kept in a bitmap of the view's own (its backing store) and drawn
// again only for the parts asked for with setNeedsDisplay; a repaint for other reasons (a view
// above moved away) only copies the kept pixels. (Views placed off the pixel grid or under a
// rotation, and views that turn it off, draw straight into the window instead.)
// setNeedsDisplay marks the view's area dirty; the window coalesces dirty rectangles and
// repaints only them on the next frame. Hit testing walks the subviews in reverse order and skips
// hidden views, views with alpha below 0.01, views with user interaction off and controls that
// are disabled: a touch falls through them to what lies below. Touches go to the view they began
// in; a view that does not handle them passes them to its superview (the default handlers).
//
// Views are shared objects: superviews hold their subviews, and owners (screens) keep their own
// references, so taking a view off the screen does not destroy it. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InputEvent.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"

namespace orvo::ui {

class Bitmap;
class DrawContext;
class Window;

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry.
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return Rect{boundsOrigin_, size_}; }
    void setBounds(const Rect& bounds);  // size and origin; keeps the centre
    void setBoundsOrigin(Point origin);
    Point center() const { return center_; }
    void setCenter(Point center);

    // The tree.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds view on top of the subviews; a view that has another superview leaves it first, one
    // that is already a subview here moves to the top.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void removeFromSuperview();
    bool isDescendantOf(const View* ancestor) const;  // true for the view itself
    // The first view with this tag in the subtree (this view first), or null.
    View* viewWithTag(int tag);
    // The window the view is in, or null when it is off the screen.
    Window* window() const;

    // Properties.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    float alpha() const { return alpha_; }
    void setAlpha(float alpha);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    // A promise that draw() (or an opaque background colour) paints every pixel of the bounds
    // opaquely: the window then copies the view's pixels and paints nothing below it.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // Whether the view covers its bounds opaquely: the promise, an opaque background colour, or
    // kept pixels that all are opaque.
    bool coversOpaquely() const;
    // Whether draw()'s pixels are kept between frames (yes by default). A view far larger than
    // the screen inside a scroll view (a long list) turns it off: it then draws only the part
    // being repainted, straight into the window, and holds no bitmap of its whole size.
    bool keepsDrawing() const { return keepsDrawing_; }
    void setKeepsDrawing(bool keeps);
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
    // Whether more than one touch at a time is delivered; off by default: a second finger on
    // the view is then ignored while the first is down.
    bool isMultipleTouchEnabled() const { return multipleTouch_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouch_ = enabled; }
    // Whether hit testing may pick this view (hidden, alpha and user interaction aside).
    // Controls answer whether they are enabled.
    virtual bool acceptsTouches() const { return true; }

    // The root layer: its frame is the bounds; sublayers added to it draw above draw().
    Layer& layer() { return *layer_; }
    const std::shared_ptr<Layer>& layerPtr() const { return layer_; }

    // Repaint requests (rect in the view's own space).
    void setNeedsDisplay();
    void setNeedsDisplay(const Rect& rect);

    // Coordinate conversion; a null view means the window.
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    Rect convertRectToView(const Rect& r, const View* view) const;
    Rect convertRectFromView(const Rect& r, const View* view) const;

    // The deepest view under p (in this view's space) that may take touches, or null.
    View* hitTest(Point p);
    // Whether p (own space) is inside the view; hit testing asks it.
    virtual bool pointInside(Point p) const { return bounds().contains(p); }

    // Drawing of the view's own content; ctx's user space is the view's own space and clipped
    // to the part being repainted (dirty, in own space), which starts out transparent. Called
    // again only after setNeedsDisplay (or a change of size or scale). Nothing by default.
    virtual void draw(DrawContext& ctx, const Rect& dirty);

    // Touch handlers; each gets the touches of this view in that phase. By default they pass the
    // touches on to the superview.
    virtual void touchesBegan(const TouchList& touches, const TouchEvent& event);
    virtual void touchesMoved(const TouchList& touches, const TouchEvent& event);
    virtual void touchesEnded(const TouchList& touches, const TouchEvent& event);
    virtual void touchesCancelled(const TouchList& touches, const TouchEvent& event);

    // Text input. A view that answers canBecomeFirstResponder can take the window's typing.
    virtual bool canBecomeFirstResponder() const { return false; }
    // Becomes the window's first responder (the previous one resigns first); false when it cannot
    // or is not in a window.
    bool becomeFirstResponder();
    // Gives up the first responder when it is; asks shouldResignFirstResponder first.
    bool resignFirstResponder();
    bool isFirstResponder() const;
    virtual bool shouldResignFirstResponder() { return true; }
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
    virtual void insertText(std::string_view utf8) {}
    virtual void keyDown(Key key) {}

    // Notifications of the tree: after the view moved into or out of a window / superview.
    virtual void didMoveToWindow() {}
    virtual void didMoveToSuperview() {}
    // After the size of the bounds changed.
    virtual void didResize() {}

    // Draws the view and its subtree into ctx (in the superview's space), restricted to dirty
    // (superview's space). Used by the window.
    void renderTree(DrawContext& ctx, const Rect& dirty);

private:
    friend class Window;
    friend class Layer;

    void setSuperview(View* superview);
    void setWindowRecursively(Window* window);
    void detachChild(View* child);
    void drawContent(DrawContext& ctx, const Rect& dirty);
    void invalidateArea();  // the whole frame in the superview, as window-space dirt
    void invalidateInSelf(const Rect& r);
    AffineTransform toSuperview() const;

    Point center_{};
    Size size_{};
    Point boundsOrigin_{};
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::shared_ptr<Layer> layer_;
    std::optional<Color> backgroundColor_;
    int tag_ = 0;
    float alpha_ = 1.0f;
    bool hidden_ = false;
    bool clipsToBounds_ = false;
    bool userInteraction_ = true;
    bool multipleTouch_ = false;
    bool opaque_ = false;
    bool keepsDrawing_ = true;

    // The backing store: draw()'s pixels at backingScale_, and the part of it to draw again.
    std::unique_ptr<Bitmap> backing_;
    float backingScale_ = 0.0f;
    Rect backingDirty_;
    bool backingOpaque_ = false;  // every kept pixel is opaque
    bool drewNothing_ = false;  // set by View::draw: the view has no drawing of its own
    bool uncached_ = false;     // draws straight into the window from now on
};

using ViewPtr = std::shared_ptr<View>;

}  // namespace orvo::ui
