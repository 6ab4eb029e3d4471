// The framework's images: the value plate behind a knob's text, the launch image and the credits.
#include "artwork/Artwork.h"

#include "platform/ui/Font.h"

namespace {

using orvo::ui::Color;
using orvo::ui::DrawContext;
using orvo::ui::Font;
using orvo::ui::Point;
using orvo::ui::Rect;
using orvo::ui::Size;
using orvo::ui::TextAlignment;

// The dark panel colours shared by the three images.
constexpr Color kPanelTop{0.16f, 0.17f, 0.20f, 1.0f};
constexpr Color kPanelBottom{0.06f, 0.06f, 0.08f, 1.0f};
constexpr Color kAccent{0.20f, 0.62f, 0.95f, 1.0f};

// A vertical two-colour blend in bands of one point.
void fillGradient(DrawContext& ctx, const Rect& r, Color top, Color bottom) {
    const int bands = static_cast<int>(r.size.height);
    for (int i = 0; i < bands; ++i) {
        const float t = bands > 1 ? static_cast<float>(i) / static_cast<float>(bands - 1) : 0.0f;
        ctx.setFillColor(Color{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                               top.b + (bottom.b - top.b) * t, 1.0f});
        ctx.fillRect(Rect{r.origin.x, r.origin.y + static_cast<float>(i), r.size.width, 1.0f});
    }
}

// A rounded rectangle path of corner radius rad.
void roundedRect(DrawContext& ctx, const Rect& r, float rad) {
    const float x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    constexpr float kQuarter = 1.5707964f;  // pi / 2, radians
    ctx.beginPath();
    ctx.moveTo(Point{x0 + rad, y0});
    ctx.lineTo(Point{x1 - rad, y0});
    ctx.addArc(Point{x1 - rad, y0 + rad}, rad, -kQuarter, 0.0f);
    ctx.lineTo(Point{x1, y1 - rad});
    ctx.addArc(Point{x1 - rad, y1 - rad}, rad, 0.0f, kQuarter);
    ctx.lineTo(Point{x0 + rad, y1});
    ctx.addArc(Point{x0 + rad, y1 - rad}, rad, kQuarter, 2.0f * kQuarter);
    ctx.lineTo(Point{x0, y0 + rad});
    ctx.addArc(Point{x0 + rad, y0 + rad}, rad, 2.0f * kQuarter, 3.0f * kQuarter);
    ctx.closePath();
}

const orvo::artwork::ArtworkRegistrar kValueBack("value_back.png", Size{64.0f, 18.0f},
                                                 [](DrawContext& ctx, Size size) {
    const Rect r{0.5f, 0.5f, size.width - 1.0f, size.height - 1.0f};
    roundedRect(ctx, r, 4.0f);
    ctx.setFillColor(Color{0.02f, 0.03f, 0.04f, 0.9f});
    ctx.fillPath();
    roundedRect(ctx, r, 4.0f);
    ctx.setStrokeColor(Color{0.35f, 0.38f, 0.42f, 1.0f});
    ctx.setLineWidth(1.0f);
    ctx.strokePath();
});

const orvo::artwork::ArtworkRegistrar kLaunch("Default-Landscape.png", Size{1024.0f, 768.0f},
                                              [](DrawContext& ctx, Size size) {
    fillGradient(ctx, Rect{0.0f, 0.0f, size.width, size.height}, kPanelTop, kPanelBottom);
    ctx.setFillColor(kAccent);
    ctx.fillRect(Rect{0.0f, size.height * 0.40f, size.width, 2.0f});
    ctx.setFillColor(Color{0.92f, 0.94f, 0.96f, 1.0f});
    ctx.drawText("OrvoSynth", Rect{0.0f, size.height * 0.25f, size.width, 80.0f}, Font{"Arial Bold", 64.0f},
                 TextAlignment::Center);
});

const orvo::artwork::ArtworkRegistrar kCredits("credits.png", Size{480.0f, 320.0f}, [](DrawContext& ctx, Size size) {
    fillGradient(ctx, Rect{0.0f, 0.0f, size.width, size.height}, kPanelTop, kPanelBottom);
    ctx.setFillColor(kAccent);
    ctx.fillRect(Rect{40.0f, 78.0f, size.width - 80.0f, 1.5f});
    ctx.setFillColor(Color{0.92f, 0.94f, 0.96f, 1.0f});
    ctx.drawText("OrvoSynth", Rect{0.0f, 30.0f, size.width, 44.0f}, Font{"Arial Bold", 32.0f}, TextAlignment::Center);
    ctx.setFillColor(Color{0.70f, 0.74f, 0.78f, 1.0f});
    const Font body{"Arial", 14.0f};
    ctx.drawText("A polyphonic touch-screen synthesizer", Rect{0.0f, 100.0f, size.width, 20.0f}, body,
                 TextAlignment::Center);
    ctx.drawText("Sound engine, screens and artwork by the OrvoSynth developers", Rect{0.0f, 130.0f, size.width, 20.0f},
                 body, TextAlignment::Center);
    ctx.drawText("Tap to close", Rect{0.0f, size.height - 40.0f, size.width, 20.0f}, body, TextAlignment::Center);
});

}  // namespace
