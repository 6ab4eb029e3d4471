// The editor frame's view.
#include "app/EditView.h"

#include "platform/ui/DrawContext.h"

namespace orvo::app {

void EditView::setFrame(const ui::Rect& frame) {
    const bool moved = frame.origin != this->frame().origin;
    MainView::setFrame(frame);
    if (moved) setNeedsDisplay();
}

void EditView::draw(ui::DrawContext& ctx, const ui::Rect&) {
    if (!backImage()) return;
    // The image's origin is the superview's: the frame's origin there is where this view's
    // part of it starts.
    const ui::Point at = frame().origin;
    ctx.drawImage(*backImage(), ui::Rect{{bounds().minX() - at.x, bounds().minY() - at.y}, backImage()->size()});
}

}  // namespace orvo::app
