// The main screen's background view.
#include "app/MainView.h"

#include "platform/ui/DrawContext.h"

namespace orvo::app {

void MainView::setBackImage(ui::ImagePtr image) {
    // Pointers are compared, not pixels: setting the image already shown costs no redraw, while an
    // equal picture in another object still redraws the view.
    if (image == backImage_) return;
    backImage_ = std::move(image);
    setNeedsDisplay();
}

void MainView::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    if (!backImage_) return;
    const ui::Rect b = bounds();
    ctx.drawImage(*backImage_, ui::Rect{b.origin, backImage_->size()});
}

}  // namespace orvo::app
