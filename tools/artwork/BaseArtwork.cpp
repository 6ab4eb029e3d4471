// The framework's images: the value plate behind a knob's text, the launch image and the credits.
#include "artwork/Artwork.h"
#include "artwork/ArtworkPaint.h"

#include "platform/ui/Font.h"
#include "platform/ui/controls/ControlDrawing.h"

namespace {

using orvo::artwork::fillGradient;
using orvo::artwork::kAccent;
using orvo::artwork::kBodyFont;
using orvo::artwork::kBodyText;
using orvo::artwork::kStageBottom;
using orvo::artwork::kStageTop;
using orvo::artwork::kTitleFont;
using orvo::artwork::kTitleText;
using orvo::ui::Color;
using orvo::ui::DrawContext;
using orvo::ui::Font;
using orvo::ui::Rect;
using orvo::ui::Size;
using orvo::ui::TextAlignment;

// The plate fills whatever size the painter is handed, corner to corner, with a corner radius
// fixed at 4 points. The fill's alpha of 0.9 lets a tenth of what lies behind show through.
const orvo::artwork::ArtworkRegistrar kValueBack("value_back.png", Size{64.0f, 18.0f}, [](DrawContext& ctx, Size size) {
    orvo::ui::drawRoundedPanel(ctx, Rect{0.0f, 0.0f, size.width, size.height}, 4.0f, Color{0.02f, 0.03f, 0.04f, 0.9f},
                               orvo::artwork::kRim);
});

const orvo::artwork::ArtworkRegistrar kLaunch(
    "Default-Landscape.png", Size{1024.0f, 768.0f}, [](DrawContext& ctx, Size size) {
        // The ground comes first: it covers the whole image with opaque colours and would hide
        // anything drawn before it.
        fillGradient(ctx, Rect{0.0f, 0.0f, size.width, size.height}, kStageTop, kStageBottom);
        ctx.setFillColor(kAccent);
        // The line's place follows the height while the title's box keeps its 80 points. At 768
        // the box spans 192 to 272 and the line starts at 307.2; below a height of about 533 the
        // line would run into the box.
        ctx.fillRect(Rect{0.0f, size.height * 0.40f, size.width, 2.0f});
        ctx.setFillColor(kTitleText);
        ctx.drawText("OrvoSynth", Rect{0.0f, size.height * 0.25f, size.width, 80.0f}, Font{kTitleFont, 64.0f},
                     TextAlignment::Center);
    });

const orvo::artwork::ArtworkRegistrar kCredits("credits.png", Size{480.0f, 320.0f}, [](DrawContext& ctx, Size size) {
    fillGradient(ctx, Rect{0.0f, 0.0f, size.width, size.height}, kStageTop, kStageBottom);
    ctx.setFillColor(kAccent);
    ctx.fillRect(Rect{40.0f, 78.0f, size.width - 80.0f, 1.5f});
    ctx.setFillColor(kTitleText);
    ctx.drawText("OrvoSynth", Rect{0.0f, 30.0f, size.width, 44.0f}, Font{kTitleFont, 32.0f}, TextAlignment::Center);
    ctx.setFillColor(kBodyText);
    const Font body{kBodyFont, 14.0f};
    ctx.drawText("A polyphonic touch-screen synthesizer", Rect{0.0f, 100.0f, size.width, 20.0f}, body,
                 TextAlignment::Center);
    ctx.drawText("Sound engine, screens and artwork by the OrvoSynth developers", Rect{0.0f, 130.0f, size.width, 20.0f},
                 body, TextAlignment::Center);
    // This line hangs from the foot, at 280 for a height of 320, while the text above is placed
    // from the top and ends at 150.
    ctx.drawText("Tap to close", Rect{0.0f, size.height - 40.0f, size.width, 20.0f}, body, TextAlignment::Center);
});

}  // namespace
