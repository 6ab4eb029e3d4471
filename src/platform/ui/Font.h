// Fonts by name and text measurement (Pango behind a replaceable interface).
//
// Fonts are named as the screens name them ("Arial", "Arial Bold", "Arial-BoldMT", "Helvetica",
// "Helvetica-Bold"); these resolve to Liberation Sans regular or bold, which has Arial's metrics.
// Other names are handed to fontconfig as they are ("Bold" anywhere in the name selects bold).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvo::ui {

struct Font {
    std::string name = "Arial";
    float size = 12.0f;  // points

    friend bool operator==(const Font&, const Font&) = default;

    static Font named(std::string_view name, float size) { return Font{std::string(name), size}; }
    static Font system(float size) { return Font{"Helvetica", size}; }
    static Font boldSystem(float size) { return Font{"Helvetica-Bold", size}; }
};

// The family and weight a font name stands for.
struct ResolvedFont {
    std::string family;
    bool bold = false;

    friend bool operator==(const ResolvedFont&, const ResolvedFont&) = default;
};
ResolvedFont resolveFont(std::string_view name);

// The extent of one line of text, in points. ascent + descent is the line's height; text is
// drawn with its baseline at a point (as the screens' drawing code expects).
struct TextMetrics {
    float width = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;

    float height() const { return ascent + descent; }
};

// Measures text; tests may install their own with setTextMeasurer.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // One line: line feeds count as ordinary characters of that line.
    virtual TextMetrics measure(std::string_view utf8, const Font& font) = 0;
};

// The measurer of the process: the installed one, else the Pango measurer. Main thread only.
TextMeasurer& textMeasurer();
// Installs a measurer (not owned; nullptr goes back to Pango).
void setTextMeasurer(TextMeasurer* measurer);
// The Pango measurer, whatever is installed.
TextMeasurer& pangoTextMeasurer();

// Shorthands through textMeasurer().
TextMetrics measureText(std::string_view utf8, const Font& font);
inline float textWidth(std::string_view utf8, const Font& font) { return measureText(utf8, font).width; }

}  // namespace orvo::ui
