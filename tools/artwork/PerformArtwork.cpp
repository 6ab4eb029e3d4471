// The playing controls' images: the on/off switch, the wheel's two surfaces and its marker,
// the XY pad's handle, and the keys panel's small icons (dual keyboards, slide mode, lock).
//
// The switch and the wheel surfaces are stretched over their control's bounds; the marker and
// the handle are drawn at their fixed sizes (the tablet's; the phone's marker is a shrink).
// The two wheel surfaces differ only by half a rib, so alternating them makes the wheel turn.
#include <cmath>
#include <numbers>

#include "app/DigiColor.h"
#include "artwork/Artwork.h"
#include "artwork/ArtworkPaint.h"

namespace {

using orvo::app::DigiColor;
using orvo::artwork::ArtworkRegistrar;
using orvo::artwork::fillGradient;
using orvo::artwork::kAccent;
using orvo::artwork::kBodyFill;
using orvo::artwork::kRim;
using orvo::artwork::kStageBottom;
using orvo::artwork::kStageTop;
using orvo::artwork::kTick;
using orvo::artwork::mix;
using orvo::ui::Color;
using orvo::ui::DrawContext;
using orvo::ui::Point;
using orvo::ui::Rect;
using orvo::ui::Size;

constexpr Size kSwitchSize{64.0f, 64.0f};
constexpr Size kWheelSize{45.0f, 157.0f};  // the tablet's wheel: a 22-point marker travelling 3..132
constexpr float kRibPitch = 8.0f;          // points between the wheel's ribs
constexpr Size kMarkerSize{29.0f, 22.0f};
constexpr Size kHandleSize{49.0f, 49.0f};
constexpr Size kIconSize{48.0f, 32.0f};

// The switch: a rounded plate with a lamp that is lit (accent) or dark.
void drawSwitch(DrawContext& ctx, Size size, bool on) {
    const Rect plate{size.width * 0.15f, size.height * 0.1f, size.width * 0.7f, size.height * 0.6f};
    ctx.save();
    ctx.setShadow(Size{0.0f, 2.0f}, 4.0f, Color::black(0.6f));
    ctx.setFillColor(kBodyFill);
    ctx.fillRect(plate);
    ctx.restore();
    ctx.setStrokeColor(kRim);
    ctx.setLineWidth(1.0f);
    ctx.strokeRect(plate);
    const float r = plate.size.height * 0.28f;
    const Point c{plate.origin.x + plate.size.width / 2.0f, plate.origin.y + plate.size.height / 2.0f};
    const Rect lamp{c.x - r, c.y - r, 2.0f * r, 2.0f * r};
    if (on) {
        ctx.save();
        ctx.setShadow(Size{0.0f, 0.0f}, 6.0f, kAccent);
        ctx.setFillColor(kAccent);
        ctx.fillEllipse(lamp);
        ctx.restore();
    } else {
        ctx.setFillColor(kStageBottom);
        ctx.fillEllipse(lamp);
    }
    ctx.setStrokeColor(kTick);
    ctx.strokeEllipse(lamp);
}

// A wheel surface: a dark cylinder, lighter in the middle, with ribs shifted by phase (0..1 of
// a rib pitch).
void drawWheel(DrawContext& ctx, Size size, float phase) {
    ctx.scaleBy(size.width / kWheelSize.width, size.height / kWheelSize.height);
    const Rect body{2.0f, 0.0f, kWheelSize.width - 4.0f, kWheelSize.height};
    const float mid = body.origin.y + body.size.height / 2.0f;
    fillGradient(ctx, Rect{body.origin.x, body.origin.y, body.size.width, body.size.height / 2.0f}, kStageBottom,
                 kBodyFill);
    fillGradient(ctx, Rect{body.origin.x, mid, body.size.width, body.size.height / 2.0f}, kBodyFill, kStageBottom);
    ctx.setLineWidth(1.5f);
    for (float y = phase * kRibPitch; y < body.size.height; y += kRibPitch) {
        // ribs fade towards the ends, as they turn away from the eye
        const float near = 1.0f - std::fabs(y - mid) / (body.size.height / 2.0f);
        ctx.setStrokeColor(mix(kStageBottom, kTick, 0.2f + 0.6f * near));
        ctx.strokeLine(Point{body.origin.x + 1.0f, y}, Point{body.origin.x + body.size.width - 1.0f, y});
    }
    ctx.setStrokeColor(kRim);
    ctx.setLineWidth(1.0f);
    ctx.strokeRect(body);
}

const ArtworkRegistrar kSwitchOn("switch_on.png", kSwitchSize,
                                 [](DrawContext& ctx, Size size) { drawSwitch(ctx, size, true); });
const ArtworkRegistrar kSwitchOff("switch_off.png", kSwitchSize,
                                  [](DrawContext& ctx, Size size) { drawSwitch(ctx, size, false); });
const ArtworkRegistrar kWheelBase("wheel_base.png", kWheelSize,
                                  [](DrawContext& ctx, Size size) { drawWheel(ctx, size, 0.0f); });
const ArtworkRegistrar kWheelBase2("wheel_base2.png", kWheelSize,
                                   [](DrawContext& ctx, Size size) { drawWheel(ctx, size, 0.5f); });

// The marker: a pale bar in the display's ground with an accent line across its middle.
const ArtworkRegistrar kWheelIndex("wheel_index.png", kMarkerSize, [](DrawContext& ctx, Size size) {
    const Rect r{1.0f, 1.0f, size.width - 2.0f, size.height - 2.0f};
    ctx.setFillColor(DigiColor::kBackground);
    ctx.fillRect(r);
    ctx.setStrokeColor(DigiColor::kForeground);
    ctx.setLineWidth(1.0f);
    ctx.strokeRect(r);
    ctx.setStrokeColor(kAccent);
    ctx.setLineWidth(2.0f);
    ctx.strokeLine(Point{r.origin.x + 2.0f, size.height / 2.0f},
                   Point{r.origin.x + r.size.width - 2.0f, size.height / 2.0f});
});

// The pad's handle: an accent ring around a pale dot, with a soft glow.
const ArtworkRegistrar kXYHandle("XY.png", kHandleSize, [](DrawContext& ctx, Size size) {
    const Point c{size.width / 2.0f, size.height / 2.0f};
    const float ring = size.width / 2.0f - 6.0f;
    ctx.save();
    ctx.setShadow(Size{0.0f, 0.0f}, 6.0f, kAccent);
    ctx.setStrokeColor(kAccent);
    ctx.setLineWidth(3.0f);
    ctx.strokeEllipse(Rect{c.x - ring, c.y - ring, 2.0f * ring, 2.0f * ring});
    ctx.restore();
    const float dot = ring * 0.35f;
    ctx.setFillColor(DigiColor::kBackground);
    ctx.fillEllipse(Rect{c.x - dot, c.y - dot, 2.0f * dot, 2.0f * dot});
});

// The keys panel's icons, in the digital look's ink on a transparent ground (the button draws
// its panel behind them).
void iconInk(DrawContext& ctx) {
    ctx.setStrokeColor(DigiColor::kForeground);
    ctx.setFillColor(DigiColor::kForeground);
    ctx.setLineWidth(2.0f);
}

// Two keyboards, one above the other.
const ArtworkRegistrar kDualMode("dual_mode_image.png", kIconSize, [](DrawContext& ctx, Size size) {
    iconInk(ctx);
    const float w = size.width * 0.7f, h = size.height * 0.32f, x = (size.width - w) / 2.0f;
    for (float y : {size.height * 0.12f, size.height * 0.56f}) {
        ctx.strokeRect(Rect{x, y, w, h});
        for (int k = 1; k < 5; ++k) {
            const float kx = x + w * static_cast<float>(k) / 5.0f;
            ctx.fillRect(Rect{kx - 1.5f, y, 3.0f, h * 0.6f});
        }
    }
});

// A finger's slide: an arrow across keys.
const ArtworkRegistrar kSlide("slide_image.png", kIconSize, [](DrawContext& ctx, Size size) {
    iconInk(ctx);
    const float y = size.height * 0.5f, x0 = size.width * 0.18f, x1 = size.width * 0.82f;
    ctx.strokeLine(Point{x0, y}, Point{x1, y});
    ctx.strokeLine(Point{x0, y}, Point{x0 + 6.0f, y - 6.0f});
    ctx.strokeLine(Point{x0, y}, Point{x0 + 6.0f, y + 6.0f});
    ctx.strokeLine(Point{x1, y}, Point{x1 - 6.0f, y - 6.0f});
    ctx.strokeLine(Point{x1, y}, Point{x1 - 6.0f, y + 6.0f});
});

// A padlock.
const ArtworkRegistrar kLock("lock_image.png", kIconSize, [](DrawContext& ctx, Size size) {
    iconInk(ctx);
    const float bw = size.height * 0.6f, bh = size.height * 0.4f;
    const Rect body{(size.width - bw) / 2.0f, size.height * 0.45f, bw, bh};
    ctx.fillRect(body);
    const float r = bw * 0.3f;
    const Point c{size.width / 2.0f, body.origin.y};
    ctx.beginPath();
    ctx.addArc(c, r, -std::numbers::pi_v<float>, 0.0f, true);
    ctx.strokePath();
});

}  // namespace
