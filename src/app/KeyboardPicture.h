// The keyboard's pictures, drawn in code: the 31 white keys (plain, and pressed as the highlight
// slices take them) and the overview strip of all 77 keys. Header-only so that the artwork generator draws the same pictures that the
// keyboard falls back to when the resources hold no such PNG.
#pragma once

#include <array>

#include "platform/ui/Color.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Geometry.h"

namespace orvo::app {

// Sizes the pictures are made at, in points.
inline constexpr ui::Size kKeysPictureSize{1240.0f, 200.0f};  // 40 points per white key
inline constexpr ui::Size kOverviewPictureSize{270.0f, 40.0f};

namespace keyboard_picture {

// Left edges of the five black keys of an octave, in white-key widths (C#, D#, F#, G#, A#), where
// the keyboard's touch thresholds put them; each is kBlackWidth wide.
constexpr std::array<float, 5> kBlackLeft{0.651f, 1.825f, 3.608f, 4.738f, 5.869f};
constexpr float kBlackWidth = 0.523f;
constexpr float kBlackDepth = 0.666f;  // black keys end at two thirds of the key height

}  // namespace keyboard_picture

inline void paintKeys(ui::DrawContext& ctx, ui::Size size, bool pressed) {
    const float n = size.width / 31.0f;
    const ui::Color white = pressed ? ui::Color::rgb(0.55f, 0.78f, 1.0f) : ui::Color::rgb(0.93f, 0.93f, 0.95f);
    const ui::Color black = pressed ? ui::Color::rgb(0.2f, 0.45f, 0.8f) : ui::Color::rgb(0.08f, 0.08f, 0.1f);
    ctx.setFillColor(white);
    ctx.fillRect(ui::Rect{0.0f, 0.0f, size.width, size.height});
    ctx.setStrokeColor(ui::Color::rgb(0.25f, 0.25f, 0.28f));
    ctx.setLineWidth(1.0f);
    for (int e = 0; e <= 31; ++e) ctx.strokeLine(ui::Point{e * n, 0.0f}, ui::Point{e * n, size.height});
    ctx.setFillColor(black);
    for (int octave = 0; octave * 7 < 31; ++octave) {
        for (float left : keyboard_picture::kBlackLeft) {
            const float x = (static_cast<float>(octave * 7) + left) * n;
            if (x + keyboard_picture::kBlackWidth * n > size.width) continue;
            ctx.fillRect(ui::Rect{x, 0.0f, keyboard_picture::kBlackWidth * n, size.height * keyboard_picture::kBlackDepth});
        }
    }
    if (!pressed) return;
    // The keyboard lights a held key with a slice of this picture one white key wide: a white
    // key's from the first octave, a black key's from the second, half a key off. So that a slice
    // lights its own key only, the rest of it is left clear and the plain keys show through: the
    // black keys of the first octave, and all but the black keys of the second.
    for (float left : keyboard_picture::kBlackLeft)
        ctx.clearRect(ui::Rect{left * n, 0.0f, keyboard_picture::kBlackWidth * n, size.height * keyboard_picture::kBlackDepth});
    ctx.clearRect(ui::Rect{7.0f * n, 0.0f, 7.0f * n, size.height});
    ctx.setFillColor(black);
    for (float left : keyboard_picture::kBlackLeft)
        ctx.fillRect(
            ui::Rect{(7.0f + left) * n, 0.0f, keyboard_picture::kBlackWidth * n, size.height * keyboard_picture::kBlackDepth});
}

inline void paintOctaveOverview(ui::DrawContext& ctx, ui::Size size) {
    const float z = size.width / 270.0f;
    const float n = 38.0f / 7.0f * z;  // one white key
    ctx.setFillColor(ui::Color::rgb(0.93f, 0.93f, 0.95f));
    ctx.fillRect(ui::Rect{12.0f * z, 0.0f, 246.0f * z, size.height});
    ctx.setStrokeColor(ui::Color::rgb(0.3f, 0.3f, 0.33f));
    ctx.setLineWidth(0.5f);
    for (int e = 0; e <= 45; ++e)  // notes 36..112: 45 white keys
        ctx.strokeLine(ui::Point{12.0f * z + e * n, 0.0f}, ui::Point{12.0f * z + e * n, size.height});
    ctx.setFillColor(ui::Color::rgb(0.08f, 0.08f, 0.1f));
    for (int octave = 0; octave * 7 < 45; ++octave) {
        for (float left : keyboard_picture::kBlackLeft) {
            const float x = 12.0f * z + (static_cast<float>(octave * 7) + left) * n;
            if (x + keyboard_picture::kBlackWidth * n > 258.0f * z) continue;
            ctx.fillRect(ui::Rect{x, 0.0f, keyboard_picture::kBlackWidth * n, size.height * keyboard_picture::kBlackDepth});
        }
    }
}

}  // namespace orvo::app
