// Labels: read-only text in a font, colour and alignment, on one line or wrapped over several.
//
// One line (the default) is shortened with "..." when it does not fit; more lines wrap between
// words, and the last line ends in "..." when the text needs more lines than allowed (0 means
// as many as the height holds). The block of lines is centred vertically. Labels take no
// touches by default (they fall through to what lies below).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace orvo::ui {

class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // Lines at most; 0: as many as fit the height.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    // A disabled label draws its text greyed.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // A shadow under the text (offset in points); none by default.
    void setShadow(std::optional<Color> color, Size offset = {0.0f, -1.0f});

    // The lines as they are drawn at the present size.
    const std::vector<std::string>& displayedLines();
    // The width and height of the text on one line.
    Size textSize() const;

    void draw(DrawContext& ctx, const Rect& dirty) override;
    void didResize() override;

private:
    void relayout();

    std::string text_;
    Font font_ = Font::system(17.0f);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    bool enabled_ = true;
    std::optional<Color> shadowColor_;
    Size shadowOffset_{0.0f, -1.0f};
    bool layoutValid_ = false;
    const TextMeasurer* layoutMeasurer_ = nullptr;
    std::vector<std::string> displayed_;
    std::vector<float> widths_;  // of the displayed lines
};

using LabelPtr = std::shared_ptr<Label>;

}  // namespace orvo::ui
