// RGBA colours of the view toolkit, in device RGB with components 0..1 (not premultiplied).
#pragma once

#include <cstdint>

namespace orvo::ui {

struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

    friend bool operator==(const Color&, const Color&) = default;

    static constexpr Color rgb(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }
    // Components given as 0..255 (alpha 0..1).
    static constexpr Color rgb255(int r, int g, int b, float a = 1.0f) {
        return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
    }
    static constexpr Color white(float a = 1.0f) { return {1.0f, 1.0f, 1.0f, a}; }
    static constexpr Color black(float a = 1.0f) { return {0.0f, 0.0f, 0.0f, a}; }
    static constexpr Color clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    constexpr Color withAlpha(float alpha) const { return {r, g, b, alpha}; }
};

// One pixel read back from a rendering: 8-bit components, not premultiplied.
struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;

    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

}  // namespace orvo::ui
