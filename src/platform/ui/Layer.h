// Layers: lightweight drawn rectangles stacked over a view's own drawing.
//
// Every view has a root layer (View::layer()) whose frame is the view's bounds. Sublayers are
// placed by frame (in their superlayer's space), drawn in order above the view's own drawing and
// below its subviews, each with: a background colour, image contents (whole, or the part given
// by contentsRect in unit coordinates, stretched over the bounds), then its delegate's drawing,
// then its own sublayers. A transform turns the layer about its anchor point (unit coordinates
// of its bounds, (0.5, 0.5) by default). Every change applies at once and asks the window to
// repaint the area the layer covered and now covers; there is no implicit animation.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace orvo::ui {

class DrawContext;
class Image;
class Layer;
class View;

// Draws a layer's contents (called while the window renders, after contents and background).
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // ctx's user space is the layer's bounds: (0, 0) is its top-left corner.
    virtual void drawLayer(Layer& layer, DrawContext& ctx) = 0;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    static std::shared_ptr<Layer> make() { return std::make_shared<Layer>(); }

    // Geometry. frame is the untransformed rectangle in the superlayer's space; position is the
    // anchor point's place there. Setting one keeps the others consistent.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Size size() const { return size_; }
    void setSize(Size size);  // keeps the position
    Rect bounds() const { return Rect{Point{}, size_}; }
    Point position() const { return position_; }
    void setPosition(Point position);
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point anchor);  // keeps the position
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // Looks.
    const std::shared_ptr<Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<Image> image);
    Rect contentsRect() const { return contentsRect_; }  // unit rect of the image, (0,0,1,1) by default
    void setContentsRect(const Rect& unitRect);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    float opacity() const { return opacity_; }
    void setOpacity(float opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);

    // Delegate drawing (not owned; the delegate must outlive its use by the layer).
    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* delegate);
    // Asks for a repaint of the layer's area (the delegate draws again).
    void setNeedsDisplay();

    // The tree. Adding a layer that is already a sublayer moves it to the top (or index).
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void removeFromSuperlayer();
    bool hasSublayer(const Layer* layer) const;
    // Puts layer where old is (old leaves); nothing happens when old is not a sublayer here.
    void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& layer);

    // The view whose layer tree this layer belongs to, or null when it is in none.
    View* hostView() const;

    // The layer's space to its superlayer's: translation to position, then the transform about
    // the anchor.
    AffineTransform toSuperlayer() const;

    // Draws this layer and its sublayers; ctx is in the superlayer's space. Used by View.
    void render(DrawContext& ctx);

private:
    friend class View;

    // Repaint request for the area this layer covers now, in its host view's space.
    void invalidateCovered();
    Rect coveredInHost() const;
    Rect coveredInSelf() const;

    Point position_{};
    Size size_{};
    Point anchor_{0.5f, 0.5f};
    AffineTransform transform_{};
    std::shared_ptr<Image> contents_;
    Rect contentsRect_{0.0f, 0.0f, 1.0f, 1.0f};
    std::optional<Color> backgroundColor_;
    float opacity_ = 1.0f;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    LayerDelegate* delegate_ = nullptr;
    Layer* superlayer_ = nullptr;
    View* host_ = nullptr;  // set on a view's root layer only
    std::vector<std::shared_ptr<Layer>> sublayers_;
};

using LayerPtr = std::shared_ptr<Layer>;

}  // namespace orvo::ui
