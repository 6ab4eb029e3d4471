// The artwork's shared drawing helpers.
#include "artwork/ArtworkPaint.h"

#include <algorithm>
#include <cmath>

namespace orvo::artwork {

ui::Color mix(ui::Color a, ui::Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

void fillGradient(ui::DrawContext& ctx, const ui::Rect& r, ui::Color top, ui::Color bottom) {
    // Whole pixel rows: bands that met inside a pixel would each cover it only in part and let
    // the ground show through their seam.
    const float scale = ctx.scale();
    const long first = std::lround(r.minY() * scale);
    const long bands = std::max(1L, std::lround(r.maxY() * scale) - first);
    for (long i = 0; i < bands; ++i) {
        const float t = bands > 1 ? static_cast<float>(i) / static_cast<float>(bands - 1) : 0.0f;
        ctx.setFillColor(mix(top, bottom, t));
        ctx.fillRect(ui::Rect{r.minX(), static_cast<float>(first + i) / scale, r.width(), 1.0f / scale});
    }
}

}  // namespace orvo::artwork
