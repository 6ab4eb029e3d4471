// A premultiplied ARGB32 pixel buffer and its PNG output.
#include "platform/ui/Bitmap.h"

#include <algorithm>
#include <cmath>

#include "platform/base/OrvoLog.h"
#include "platform/ui/CairoSupport.h"

namespace orvo::ui {

// Holds premultiplied pixels in one row-major vector that drawing code writes through data().
// Reading with pixel() divides the alpha back out, fill() multiplies it in, and writePng() lends
// the same memory to a temporary Cairo surface, so no pixels are copied on the way to the file.
Bitmap::Bitmap(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u) {}

Rgba8 Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const uint32_t p = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    const uint32_t a = p >> 24;
    if (a == 0) return {};
    // Rounds c * 255 / a to nearest: a stored red of 64 under alpha 128 gives (16320 + 64) / 128 =
    // 128. The cap covers a component stored larger than its alpha.
    auto un = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255u, (c * 255u + a / 2u) / a)); };
    return Rgba8{un((p >> 16) & 0xFFu), un((p >> 8) & 0xFFu), un(p & 0xFFu), static_cast<uint8_t>(a)};
}

void Bitmap::fill(Color c) {
    auto q = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    // Half-transparent pure red becomes 0x80800000, since 127.5 rounds up to 128 for both alpha
    // and red.
    const uint32_t p = (q(a) << 24) | (q(c.r * a) << 16) | (q(c.g * a) << 8) | q(c.b * a);
    std::fill(pixels_.begin(), pixels_.end(), p);
}

bool Bitmap::writePng(const std::string& path) const {
    if (isEmpty()) {
        OrvoLog("Bitmap: nothing to write to %s", path.c_str());
        return false;
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels_.data())), CAIRO_FORMAT_ARGB32, width_, height_, stride());
    const cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) {
        OrvoLog("Bitmap: cannot write %s: %s", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

}  // namespace orvo::ui
