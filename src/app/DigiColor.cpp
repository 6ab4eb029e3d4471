// The shared colours and the drop shadow of the digital look.
#include "app/DigiColor.h"

#include "platform/ui/DrawContext.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {

const ui::Color& DigiColor::foregroundColor() {
    static const ui::Color color = kForeground;
    return color;
}

const ui::Color& DigiColor::backgroundColor() {
    static const ui::Color color = kBackground;
    return color;
}

const ui::Color& DigiColor::darkColor() {
    static const ui::Color color = kForeground.withAlpha(0.5f);
    return color;
}

const ui::Color& DigiColor::shadowColor() {
    static const ui::Color color = kForeground.withAlpha(0.5f);
    return color;
}

DigiColor::Shadow DigiColor::shadow() {
    // The look's offsets are (1, 1) / (3, -3) with y growing upwards; ours grows downwards.
    if (ui::isTablet()) return {ui::Size{1.0f, -1.0f}, 3.0f, shadowColor()};
    return {ui::Size{3.0f, 3.0f}, 4.0f, shadowColor()};
}

void DigiColor::applyShadow(ui::DrawContext& ctx) {
    const Shadow s = shadow();
    ctx.setShadow(s.offset, s.blur, s.color);
}

}  // namespace orvo::app
