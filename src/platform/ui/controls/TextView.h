// Text views: a scrolling, read-only block of wrapped text (the on-screen log, notes).
//
// The text is broken into lines at line feeds and between words to the view's width (less the
// inset); the content size follows the lines. appendText adds a text and a line feed and
// replaceText sets a text and a line feed; both then scroll so that the last character before
// that line feed is visible. Appending lays out only the new paragraphs, so a long log stays
// cheap to extend.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TextLayout.h"

namespace orvo::ui {

class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = {});

    const std::string& text() const { return text_; }
    // Sets the text as it is; the offset stays.
    void setText(std::string text);
    // Appends text and a line feed, then scrolls to the end.
    void appendText(std::string_view text);
    // Sets text and a line feed, then scrolls to the end.
    void replaceText(std::string_view text);
    // Scrolls so that the line holding the byte at index is visible.
    void scrollToCharacter(size_t index);

    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    // Space between the bounds and the text on every side, in points.
    float textInset() const { return inset_; }
    void setTextInset(float inset);

    // The laid-out lines and where line i lies in content coordinates.
    const std::vector<TextLine>& lines();
    Rect lineRect(size_t index);

    void draw(DrawContext& ctx, const Rect& dirty) override;
    void didResize() override;

private:
    void layoutAll();
    void layoutFrom(size_t paragraphStart);
    void updateContentSize();
    float wrapWidth() const;

    std::string text_;
    Font font_ = Font::system(12.0f);
    Color textColor_ = Color::black();
    float inset_ = 8.0f;
    std::vector<TextLine> lines_;
    bool layoutValid_ = false;
};

using TextViewPtr = std::shared_ptr<TextView>;

}  // namespace orvo::ui
