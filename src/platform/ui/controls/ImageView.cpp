// Image views: the image placed by the content mode.
#include "platform/ui/controls/ImageView.h"

#include <algorithm>

#include "platform/ui/DrawContext.h"

namespace orvo::ui {

// Places one image in the view from the bounds, the image's own size and the content mode. The
// setters store their value and ask for a redraw, even when nothing changed; no rect is cached, so
// draw() picks the image and works out its place afresh. User interaction is switched off at
// construction.
ImageView::ImageView(const Rect& frame, ImagePtr image) : View(frame), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(ImagePtr image) {
    highlightedImage_ = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode) {
    mode_ = mode;
    setNeedsDisplay();
}

const ImagePtr& ImageView::shownImage() const {
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Rect ImageView::imageRect() const {
    const ImagePtr& img = shownImage();
    if (!img) return {};
    const Rect r = bounds();
    const Size s = img->size();
    switch (mode_) {
        case ContentMode::ScaleToFill:
            return r;
        case ContentMode::AspectFit: {
            // A side of zero would divide by zero below, so such an image gets an empty rect,
            // which draw() skips.
            if (!(s.width > 0.0f) || !(s.height > 0.0f)) return {};
            // The smaller ratio fits both sides: a 200x200 image in 100x50 bounds gives k = 0.25
            // and a 50x50 rect at x = 25.
            const float k = std::min(r.width() / s.width, r.height() / s.height);
            return Rect{r.midX() - s.width * k * 0.5f, r.midY() - s.height * k * 0.5f, s.width * k, s.height * k};
        }
        case ContentMode::Center:
            return Rect{r.midX() - s.width * 0.5f, r.midY() - s.height * 0.5f, s.width, s.height};
        case ContentMode::TopLeft:
            return Rect{r.origin, s};
    }
    return r;
}

void ImageView::draw(DrawContext& ctx, const Rect& dirty) {
    const ImagePtr& img = shownImage();
    if (!img) return;
    const Rect dest = imageRect();
    if (dest.isEmpty()) return;
    ctx.drawImage(*img, dest);
}

}  // namespace orvo::ui
