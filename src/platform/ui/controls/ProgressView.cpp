// Progress views: track and fill.
#include "platform/ui/controls/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/DrawContext.h"

namespace orvo::ui {

// Paints the track over the whole bounds and then the fill over its left part, so the order in
// draw matters. The setters store a value and request a redraw, which setProgress skips when the
// limited value is unchanged.
ProgressView::ProgressView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void ProgressView::setProgress(float progress) {
    // NaN is caught first, since std::clamp would let it through.
    const float p = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    if (p == progress_) return;
    progress_ = p;
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(Color color) {
    fill_ = color;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(Color color) {
    track_ = color;
    setNeedsDisplay();
}

Rect ProgressView::filledRect() const {
    const Rect r = bounds();
    // A width of 200 at progress 0.25 gives 50.
    return Rect{r.minX(), r.minY(), r.width() * progress_, r.height()};
}

void ProgressView::draw(DrawContext& ctx, const Rect& dirty) {
    const Rect r = bounds();
    ctx.setFillColor(track_);
    ctx.fillRect(r);
    const Rect filled = filledRect();
    if (!filled.isEmpty()) {
        ctx.setFillColor(fill_);
        ctx.fillRect(filled);
    }
}

}  // namespace orvo::ui
