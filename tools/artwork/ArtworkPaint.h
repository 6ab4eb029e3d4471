// The palette and drawing helpers that every image of the artwork shares, so that panels, knobs,
// keys and screens speak one visual language: a dark stage, blue-grey rims, one blue accent, and
// the digital look's ink and ground (app/DigiColor.h).
#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace orvo::artwork {

// The stage: the dark ground behind everything, lighter at the top.
inline constexpr ui::Color kStageTop{0.16f, 0.17f, 0.20f, 1.0f};
inline constexpr ui::Color kStageBottom{0.06f, 0.06f, 0.08f, 1.0f};
// The one accent: lit and selected things.
inline constexpr ui::Color kAccent{0.20f, 0.62f, 0.95f, 1.0f};
// Type: titles and body text on the stage.
inline constexpr ui::Color kTitleText{0.92f, 0.94f, 0.96f, 1.0f};
inline constexpr ui::Color kBodyText{0.70f, 0.74f, 0.78f, 1.0f};
inline constexpr char kTitleFont[] = "Arial Bold";
inline constexpr char kBodyFont[] = "Arial";
// Bodies and rims of knobs and panels, and the scale ticks.
inline constexpr ui::Color kBodyFill = ui::Color::rgb(0.24f, 0.25f, 0.30f);
inline constexpr ui::Color kRim = ui::Color::rgb(0.36f, 0.38f, 0.45f);
inline constexpr ui::Color kTick = ui::Color::rgb(0.55f, 0.60f, 0.70f);

// a + (b - a) t, alpha included.
ui::Color mix(ui::Color a, ui::Color b, float t);

// Fills r with a vertical blend from top to bottom in bands of one device pixel, so that it is as
// smooth at 2x as at 1x; its top and bottom edges go to the nearest pixel row.
void fillGradient(ui::DrawContext& ctx, const ui::Rect& r, ui::Color top, ui::Color bottom);

}  // namespace orvo::artwork
