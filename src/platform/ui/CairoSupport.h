// Internal to the toolkit: the Cairo and Pango pieces shared by its drawing files.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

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

    cairo_surface_t* surface = nullptr;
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
