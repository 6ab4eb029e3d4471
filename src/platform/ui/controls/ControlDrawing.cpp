// Drawing helpers shared by the controls.
#include "platform/ui/controls/ControlDrawing.h"

#include <algorithm>

namespace orvo::ui {

void addRoundedRect(DrawContext& ctx, const Rect& r, float radius) {
    constexpr float kPi = 3.14159265f;
    const float rad = std::max(0.0f, std::min({radius, r.width() * 0.5f, r.height() * 0.5f}));
    ctx.beginPath();
    ctx.addArc({r.maxX() - rad, r.minY() + rad}, rad, -kPi / 2.0f, 0.0f);
    ctx.addArc({r.maxX() - rad, r.maxY() - rad}, rad, 0.0f, kPi / 2.0f);
    ctx.addArc({r.minX() + rad, r.maxY() - rad}, rad, kPi / 2.0f, kPi);
    ctx.addArc({r.minX() + rad, r.minY() + rad}, rad, kPi, 1.5f * kPi);
    ctx.closePath();
}

void drawRoundedPanel(DrawContext& ctx, const Rect& r, float radius, Color fill, std::optional<Color> border) {
    // The outline as the border colour's panel with the fill's panel 1 point inside it: two
    // fills cost less than a fill and a stroke, and the edge stays on whole points.
    if (border && border->a >= 1.0f && fill.a >= 1.0f) {
        addRoundedRect(ctx, r, radius);
        ctx.setFillColor(*border);
        ctx.fillPath();
        addRoundedRect(ctx, r.insetBy(1.0f, 1.0f), std::max(0.0f, radius - 1.0f));
        ctx.setFillColor(fill);
        ctx.fillPath();
        return;
    }
    // See-through colours would mix where the two panels overlap: fill, then stroke.
    const Rect p = border ? r.insetBy(0.5f, 0.5f) : r;
    addRoundedRect(ctx, p, radius);
    ctx.setFillColor(fill);
    ctx.fillPath();
    if (border) {
        addRoundedRect(ctx, p, radius);
        ctx.setStrokeColor(*border);
        ctx.setLineWidth(1.0f);
        ctx.strokePath();
    }
}

}  // namespace orvo::ui
