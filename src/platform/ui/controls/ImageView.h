// Image views: one image (or a held-down variant) drawn into the view by a content mode.
#pragma once

#include <memory>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace orvo::ui {

enum class ContentMode {
    ScaleToFill,  // stretched over the bounds
    AspectFit,    // as large as fits, aspect kept, centred
    Center,       // at its own size, centred
    TopLeft,      // at its own size, at the origin
};

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {}, ImagePtr image = nullptr);

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    // Shown instead of the image while highlighted is set (when there is one).
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode mode);

    // Where the image shown now is drawn, in the view's space (empty without image).
    Rect imageRect() const;

    void draw(DrawContext& ctx, const Rect& dirty) override;

private:
    const ImagePtr& shownImage() const;

    ImagePtr image_;
    ImagePtr highlightedImage_;
    ContentMode mode_ = ContentMode::ScaleToFill;
    bool highlighted_ = false;
};

using ImageViewPtr = std::shared_ptr<ImageView>;

}  // namespace orvo::ui
