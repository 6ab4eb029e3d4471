// The media library's play-button images: a play triangle while nothing plays ("new_on.png")
// and a stop square while a preview plays ("new_off.png"), in the accent on a dark disc; and the
// backgrounds of the two pasteboard panels ("AudioCopyPanel.png", "AudioPastePanel.png").
#include "artwork/Artwork.h"
#include "artwork/ArtworkPaint.h"

namespace {

using orvo::artwork::ArtworkRegistrar;
using orvo::ui::Color;
using orvo::ui::Font;
using orvo::ui::TextAlignment;
using orvo::ui::DrawContext;
using orvo::ui::Point;
using orvo::ui::Rect;
using orvo::ui::Size;

constexpr Size kPlayIconSize{28.0f, 28.0f};

void drawDisc(DrawContext& ctx, Size size) {
    const Rect disc{1.0f, 1.0f, size.width - 2.0f, size.height - 2.0f};
    ctx.setFillColor(orvo::artwork::kStageBottom);
    ctx.fillEllipse(disc);
    ctx.setStrokeColor(orvo::artwork::kRim);
    ctx.setLineWidth(1.5f);
    ctx.strokeEllipse(disc);
}

const ArtworkRegistrar kPlayIcon("new_on.png", kPlayIconSize, [](DrawContext& ctx, Size size) {
    drawDisc(ctx, size);
    const float w = size.width;
    const float h = size.height;
    ctx.setFillColor(orvo::artwork::kAccent);
    ctx.moveTo(Point{w * 0.38f, h * 0.27f});
    ctx.lineTo(Point{w * 0.74f, h * 0.50f});
    ctx.lineTo(Point{w * 0.38f, h * 0.73f});
    ctx.closePath();
    ctx.fillPath();
});

const ArtworkRegistrar kStopIcon("new_off.png", kPlayIconSize, [](DrawContext& ctx, Size size) {
    drawDisc(ctx, size);
    ctx.setFillColor(Color::rgb(0.95f, 0.35f, 0.30f));
    ctx.fillRect(Rect{size.width * 0.32f, size.height * 0.32f, size.width * 0.36f, size.height * 0.36f});
});

// A pasteboard panel: a framed dark stage with its title over an accent line.
void drawPanel(DrawContext& ctx, Size size, const char* title) {
    orvo::artwork::fillGradient(ctx, Rect{0.0f, 0.0f, size.width, size.height}, orvo::artwork::kStageTop,
                                orvo::artwork::kStageBottom);
    ctx.setStrokeColor(orvo::artwork::kRim);
    ctx.setLineWidth(2.0f);
    ctx.strokeRect(Rect{1.0f, 1.0f, size.width - 2.0f, size.height - 2.0f});
    ctx.setFillColor(orvo::artwork::kTitleText);
    ctx.drawText(title, Rect{0.0f, 10.0f, size.width, 28.0f}, Font{orvo::artwork::kTitleFont, 20.0f},
                 TextAlignment::Center);
    ctx.setFillColor(orvo::artwork::kAccent);
    ctx.fillRect(Rect{20.0f, 42.0f, size.width - 40.0f, 1.5f});
}

constexpr Size kPanelSize{480.0f, 320.0f};

const ArtworkRegistrar kCopyPanel("AudioCopyPanel.png", kPanelSize,
                                  [](DrawContext& ctx, Size size) { drawPanel(ctx, size, "AudioCopy"); });
const ArtworkRegistrar kPastePanel("AudioPastePanel.png", kPanelSize,
                                   [](DrawContext& ctx, Size size) { drawPanel(ctx, size, "AudioPaste"); });

}  // namespace
