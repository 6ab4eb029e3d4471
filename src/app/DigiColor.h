// The shared colours and the drop shadow of the digital (liquid-crystal) look.
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace orvo::ui {
class DrawContext;
}

namespace orvo::app {

// Four process-wide colours, made once on first use and never released. The two constants are
// there for code that draws the look without the application (the artwork generator).
class DigiColor {
public:
    // The ink of the display, RGB (71, 76, 138).
    static constexpr ui::Color kForeground = ui::Color::rgb255(71, 76, 138);
    // The pale display ground, RGB (185, 210, 210).
    static constexpr ui::Color kBackground = ui::Color::rgb255(185, 210, 210);

    // kForeground.
    static const ui::Color& foregroundColor();
    // kBackground.
    static const ui::Color& backgroundColor();
    // The foreground colour at alpha 0.5 (the selected style's panel).
    static const ui::Color& darkColor();
    // The foreground colour at alpha 0.5 (the drop shadow).
    static const ui::Color& shadowColor();

    // The drop shadow of the digital look: offset (1, -1) with blur 3 on a tablet, else (3, 3)
    // with blur 4 (points, y down: down-right on a phone), in shadowColor.
    struct Shadow {
        ui::Size offset;
        float blur = 0.0f;
        ui::Color color;
    };
    static Shadow shadow();
    // Sets shadow() on ctx for everything drawn after.
    static void applyShadow(ui::DrawContext& ctx);

    // Room kept free at the right and the bottom of a panel for the shadow (points).
    static constexpr float kShadowInset = 10.0f;
};

}  // namespace orvo::app
