// Internal to the toolkit: the Cairo and Pango pieces shared by its drawing files.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <mutex>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

namespace orvo::ui {

// The pixels of an Image: an ARGB32 Cairo image surface (owned).
struct ImagePixels {
    explicit ImagePixels(cairo_surface_t* s) : surface(s) {}
    ~ImagePixels() {
        if (surface != nullptr) cairo_surface_destroy(surface);
    }
    ImagePixels(const ImagePixels&) = delete;
    ImagePixels& operator=(const ImagePixels&) = delete;

    // The same picture at half the width and height (each pixel the mean of four), made on first
    // use and kept; null when a side is already a single pixel. Drawing shrunk below half size
    // reads these levels bilinearly instead of averaging many source pixels for every point.
    const ImagePixels* halved() const;

    cairo_surface_t* surface = nullptr;

private:
    mutable std::once_flag halvedOnce_;
    mutable std::unique_ptr<ImagePixels> halved_;
};

// Font options for all text: unhinted metrics, so that widths scale linearly with the device
// scale and a measurement in points holds at every scale.
const cairo_font_options_t* textFontOptions();

// Sets up a layout for one line of text in font: single paragraph, no kerning or ligatures
// (glyph advances as the font defines them).
void prepareLayout(PangoLayout* layout, std::string_view utf8, const Font& font);

// Pango units to points.
inline float fromPango(int units) { return static_cast<float>(units) / static_cast<float>(PANGO_SCALE); }

}  // namespace orvo::ui
