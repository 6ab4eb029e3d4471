// The knob's images: the fixed body with its scale, and the rotating pointer ring.
//
// Both are drawn on the knob's 96-point grid; the knob stretches them over its bounds. The
// pointer ring is drawn pointing straight up; the knob rotates it by its angle.
#include <cmath>
#include <numbers>

#include "app/DigiColor.h"
#include "artwork/Artwork.h"
#include "artwork/ArtworkPaint.h"

namespace {

using orvo::ui::Color;
using orvo::ui::DrawContext;
using orvo::ui::Point;
using orvo::ui::Rect;
using orvo::ui::Size;

constexpr float kGrid = 96.0f;          // points of the knob artwork
constexpr float kTravel = 2.5f;         // radians either side of straight up
constexpr int kScaleTicks = 11;         // ticks from the lowest to the highest position
constexpr float kBodyRadius = 30.0f;    // on the grid
constexpr float kRingRadius = 35.0f;
constexpr float kTickInner = 39.0f;
constexpr float kTickOuter = 44.0f;

Point onCircle(Point c, float radius, float angle) {
    // angle: 0 straight up, clockwise
    return {c.x + radius * std::sin(angle), c.y - radius * std::cos(angle)};
}

const orvo::artwork::ArtworkRegistrar kKnobBase("knob_base.png", Size{kGrid, kGrid}, [](DrawContext& ctx, Size size) {
    ctx.scaleBy(size.width / kGrid, size.height / kGrid);
    const Point c{kGrid / 2.0f, kGrid / 2.0f};
    // scale ticks
    ctx.setStrokeColor(orvo::artwork::kTick);
    ctx.setLineWidth(1.5f);
    for (int k = 0; k < kScaleTicks; ++k) {
        const float a = -kTravel + 2.0f * kTravel * static_cast<float>(k) / static_cast<float>(kScaleTicks - 1);
        ctx.strokeLine(onCircle(c, kTickInner, a), onCircle(c, kTickOuter, a));
    }
    // body: a dark disc with a lighter rim and a soft shadow
    ctx.save();
    ctx.setShadow(Size{0.0f, 2.0f}, 4.0f, Color::black(0.6f));
    ctx.setFillColor(orvo::artwork::kStageTop);
    ctx.fillEllipse({c.x - kRingRadius, c.y - kRingRadius, 2 * kRingRadius, 2 * kRingRadius});
    ctx.restore();
    ctx.setFillColor(orvo::artwork::kBodyFill);
    ctx.fillEllipse({c.x - kBodyRadius, c.y - kBodyRadius, 2 * kBodyRadius, 2 * kBodyRadius});
    ctx.setStrokeColor(orvo::artwork::kRim);
    ctx.setLineWidth(1.0f);
    ctx.strokeEllipse({c.x - kBodyRadius, c.y - kBodyRadius, 2 * kBodyRadius, 2 * kBodyRadius});
});

const orvo::artwork::ArtworkRegistrar kKnobIndex("knob_index.png", Size{kGrid, kGrid}, [](DrawContext& ctx, Size size) {
    ctx.scaleBy(size.width / kGrid, size.height / kGrid);
    const Point c{kGrid / 2.0f, kGrid / 2.0f};
    // the ring's outer edge, faint, and the pointer in the display's pale ink
    ctx.setStrokeColor(Color::rgb(0.45f, 0.48f, 0.56f, 0.8f));
    ctx.setLineWidth(2.0f);
    ctx.strokeEllipse({c.x - kRingRadius + 1, c.y - kRingRadius + 1, 2 * kRingRadius - 2, 2 * kRingRadius - 2});
    ctx.setStrokeColor(orvo::app::DigiColor::kBackground);
    ctx.setLineWidth(3.0f);
    ctx.setLineCap(orvo::ui::LineCap::Round);
    ctx.strokeLine(onCircle(c, kBodyRadius - 2.0f, 0.0f), onCircle(c, kRingRadius + 1.0f, 0.0f));
});

}  // namespace
