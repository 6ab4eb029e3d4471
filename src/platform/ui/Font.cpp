// Font names to families, and text measurement through Pango.
#include "platform/ui/Font.h"

#include <cctype>
#include <string>

#include "platform/ui/CairoSupport.h"

namespace orvo::ui {

namespace {

// The metric-compatible stand-in for Arial and Helvetica (fonts-liberation2).
constexpr const char* kSansFamily = "Liberation Sans";

// Null means that nothing is installed, and textMeasurer() then falls back to the Pango measurer.
TextMeasurer* gInstalled = nullptr;

// Keeps one context and one layout for all calls; prepareLayout sets the font, attributes and text
// anew each time, so nothing carries over from the previous measurement.
class PangoTextMeasurer final : public TextMeasurer {
public:
    PangoTextMeasurer() {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        context_ = pango_font_map_create_context(map);
        pango_cairo_context_set_font_options(context_, textFontOptions());
        // Keeps glyph positions fractional; rounding them to whole units would make the width of
        // small text drift from its scaled size.
        pango_context_set_round_glyph_positions(context_, FALSE);
        layout_ = pango_layout_new(context_);
    }
    ~PangoTextMeasurer() override {
        g_object_unref(layout_);
        g_object_unref(context_);
    }

    TextMetrics measure(std::string_view utf8, const Font& font) override {
        prepareLayout(layout_, utf8, font);
        PangoRectangle logical{};
        pango_layout_get_extents(layout_, nullptr, &logical);
        // The baseline is measured from the layout's top, so it serves as the ascent and the rest
        // of the logical height is the descent: height 14 with baseline 11 gives 11 and 3.
        const float baseline = fromPango(pango_layout_get_baseline(layout_));
        return TextMetrics{fromPango(logical.width), baseline, fromPango(logical.height) - baseline};
    }

private:
    PangoContext* context_ = nullptr;
    PangoLayout* layout_ = nullptr;
};

bool containsNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) {
            // std::tolower is undefined for negative values, which a plain char can hold for
            // non-ASCII bytes, hence the casts.
            same = std::tolower(static_cast<unsigned char>(text[i + k])) == std::tolower(static_cast<unsigned char>(word[k]));
        }
        if (same) return true;
    }
    return false;
}

}  // namespace

// Weight is read from the whole name before any cutting, so "Arial-BoldMT" gives the sans family
// in bold. The prefix tests are case-sensitive, unlike the search for "bold".
ResolvedFont resolveFont(std::string_view name) {
    const bool bold = containsNoCase(name, "bold");
    if (name.empty() || name.starts_with("Arial") || name.starts_with("Helvetica")) return ResolvedFont{kSansFamily, bold};
    // Other names: the family is what precedes a "-Style" suffix or a " Bold" word.
    std::string family(name);
    // Cuts at the first hyphen: "Georgia-Bold" becomes "Georgia", with bold already noted above.
    if (size_t dash = family.find('-'); dash != std::string::npos) family.resize(dash);
    if (bold) {
        if (size_t pos = family.rfind(" Bold"); pos != std::string::npos) family.resize(pos);
    }
    return ResolvedFont{family, bold};
}

// Built on first use and kept for the life of the process; callers share the one object and must
// not destroy it. With hinting off, advances scale evenly with the font size.
const cairo_font_options_t* textFontOptions() {
    static cairo_font_options_t* options = [] {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    return options;
}

void prepareLayout(PangoLayout* layout, std::string_view utf8, const Font& font) {
    const ResolvedFont resolved = resolveFont(font.name);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, resolved.family.c_str());
    pango_font_description_set_weight(desc, resolved.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Absolute size: one point of the font size is one unit of the user space.
    const float size = font.size > 0.0f && font.size < 10000.0f ? font.size : 12.0f;
    // PANGO_SCALE is 1024, so size 12 is passed as 12288. A zero, negative, NaN or huge size has
    // already become 12.
    pango_font_description_set_absolute_size(desc, static_cast<double>(size) * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes ownership of the attribute, so only the list is unreferenced here. Without
    // ligatures, "fi" stays two glyphs.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_width(layout, -1);
    // Text from outside may be broken UTF-8: Pango needs valid text, so bad bytes become U+FFFD.
    if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
        // The length is passed because a string_view need not end in a NUL.
        pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    } else {
        // The repaired copy is NUL-terminated, hence the length of -1, and must be released with
        // g_free.
        gchar* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
}

TextMeasurer& pangoTextMeasurer() {
    static PangoTextMeasurer measurer;
    return measurer;
}

// Looked up on each call, so a newly installed measurer takes effect at the next measurement.
TextMeasurer& textMeasurer() { return gInstalled != nullptr ? *gInstalled : pangoTextMeasurer(); }

// Only the pointer is kept: replace it or reset it to nullptr before the measurer is destroyed.
void setTextMeasurer(TextMeasurer* measurer) { gInstalled = measurer; }

TextMetrics measureText(std::string_view utf8, const Font& font) { return textMeasurer().measure(utf8, font); }

}  // namespace orvo::ui
