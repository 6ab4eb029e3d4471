// The application's icon for the desktop ("orvosynth.png", 128 points: 128 and 256 pixels): a
// rounded dark tile with a wave over three keyboard keys.
#include <cmath>

#include "artwork/Artwork.h"
#include "artwork/ArtworkPaint.h"

namespace {

using orvo::artwork::kAccent;
using orvo::artwork::kBodyFill;
using orvo::artwork::kRim;
using orvo::ui::Color;
using orvo::ui::DrawContext;
using orvo::ui::Point;
using orvo::ui::Rect;
using orvo::ui::Size;

constexpr float kPi = 3.14159265f;

// Only builds the path, clockwise from the top edge; the caller fills or strokes it. The radius
// must not exceed half the shorter side, or the straight edges would run backwards. For the icon's
// 120-point tile at 4 with radius 22, the top edge runs from x 26 to 102.
void roundedTile(DrawContext& ctx, const Rect& r, float radius) {
    const float x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    ctx.beginPath();
    ctx.moveTo({x0 + radius, y0});
    ctx.lineTo({x1 - radius, y0});
    // Angles start at the right and, with y down, grow clockwise: this corner turns from straight
    // up to straight right.
    ctx.addArc({x1 - radius, y0 + radius}, radius, -kPi / 2, 0.0f);
    ctx.lineTo({x1, y1 - radius});
    ctx.addArc({x1 - radius, y1 - radius}, radius, 0.0f, kPi / 2);
    ctx.lineTo({x0 + radius, y1});
    ctx.addArc({x0 + radius, y1 - radius}, radius, kPi / 2, kPi);
    ctx.lineTo({x0, y0 + radius});
    ctx.addArc({x0 + radius, y0 + radius}, radius, kPi, 3 * kPi / 2);
    ctx.closePath();
}

const orvo::artwork::ArtworkRegistrar kIcon("orvosynth.png", {128, 128}, [](DrawContext& ctx, Size size) {
    const float w = size.width, h = size.height;
    roundedTile(ctx, {4, 4, w - 8, h - 8}, 22);
    ctx.setFillColor(kBodyFill);
    ctx.fillPath();
    // The outline is built again so that the stroke does not rely on the path outliving the fill.
    // Half the 3-point line falls outside the tile, reaching 2.5 points from the image's edge.
    roundedTile(ctx, {4, 4, w - 8, h - 8}, 22);
    ctx.setStrokeColor(kRim);
    ctx.setLineWidth(3);
    ctx.strokePath();

    // Three white keys with two black ones between them.
    const float keyTop = h * 0.58f, keyBottom = h - 18, keyWidth = (w - 40) / 3;
    ctx.setFillColor(Color::rgb(0.93f, 0.93f, 0.95f));
    // Each key gives up 1.5 points per side, which leaves gaps of 3 between neighbours.
    for (int k = 0; k < 3; ++k) ctx.fillRect({20 + k * keyWidth + 1.5f, keyTop, keyWidth - 3, keyBottom - keyTop});
    ctx.setFillColor(Color::rgb(0.08f, 0.08f, 0.10f));
    // Starts at 1 because black keys straddle the inner boundaries, at x 49.3 and 78.7; drawn
    // after the white ones to cover them.
    for (int k = 1; k < 3; ++k)
        ctx.fillRect({20 + k * keyWidth - keyWidth * 0.3f, keyTop, keyWidth * 0.6f, (keyBottom - keyTop) * 0.6f});

    // One and a half periods of a sine over the keys.
    ctx.beginPath();
    // At 128 points the wave spans y 26.9 to 60.2, clear of the keys at 74.2 even with its 6-point
    // line.
    const float mid = h * 0.34f, amp = h * 0.13f;
    for (int i = 0; i <= 64; ++i) {
        const float t = static_cast<float>(i) / 64;
        const Point p{20 + t * (w - 40), mid - amp * std::sin(t * 3 * kPi)};
        if (i == 0) ctx.moveTo(p);
        else ctx.lineTo(p);
    }
    ctx.setStrokeColor(kAccent);
    ctx.setLineWidth(6);
    ctx.strokePath();
});

}  // namespace
