// The button and label of the digital look: a flat panel with a hard drop shadow and bold text.
//
// How it works: the button draws everything itself (custom platform button without title or
// image of its own). The title is one owned copy of the text given, split at its first newline
// into two lines. The lines are measured (and, when left-aligned, shortened with "..." to fit)
// on the first draw after a change; the shortening is kept for that title. The panel is the
// bounds less 10 points at the right and the bottom, room for the shadow.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/controls/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/InterfaceFile.h"

namespace orvo::app {

class DigiButton : public ui::Button, public ui::InterfaceAwake {
public:
    explicit DigiButton(const ui::Rect& frame = {});
    ~DigiButton() override;

    // Resets the look: title "Default", one line, not centred, no image, not inverse, framed,
    // not dark, inset 10.
    void setup();
    void awakeFromInterface() override;

    // Copies text (null: no title); the first newline splits it into two lines.
    void setDigiTitle(const char* text);
    void setDigiTitleFromString(std::string_view text);
    // Shows image stretched into the panel instead of text; drops the title. Not owned: the
    // caller keeps it alive (the shared pointer is kept here as well, so it never dangles).
    void setImage(ui::ImagePtr image);
    void setInverse(bool inverse);
    void setDark(bool dark);
    void setHasFrame(bool hasFrame);
    void setCentered(bool centered);

    // Line 1 as it is drawn (after any shortening); null without title.
    const char* digiTitle() const { return digiTitle_; }
    // Line 2; null for a single line.
    const char* line2() const { return line2_; }
    ui::ImagePtr image() const { return image_; }
    bool isInverse() const { return inverse_; }
    bool isDark() const { return dark_; }
    bool hasFrame() const { return hasFrame_; }
    bool isCentered() const { return centered_; }
    float inset() const { return inset_; }
    // The panel: the bounds less inset at the right and the bottom.
    ui::Rect innerRect() const;
    float titleX() const { return titleX_; }
    float titleX2() const { return titleX2_; }
    bool needsRecalcTitleLength() const { return needsRecalcTitleLength_; }

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;

protected:
    // Measures the lines for the panel r (and shortens left-aligned ones); clears the flag.
    void measureTitle(const ui::Rect& r);
    // Draws the panel and the text (subclasses draw more on top).
    void drawDigi(ui::DrawContext& ctx);

private:
    void releaseTitle();

    char* digiTitle_ = nullptr;  // owned copy (line 1 starts it)
    char* line2_ = nullptr;      // into the same copy, or null
    float titleX_ = 0.0f;
    float titleX2_ = 0.0f;
    bool needsRecalcTitleLength_ = true;
    bool centered_ = false;
    ui::ImagePtr image_;
    bool inverse_ = false;
    bool hasFrame_ = true;
    bool dark_ = false;
    float inset_ = 10.0f;
};

using DigiButtonPtr = std::shared_ptr<DigiButton>;

}  // namespace orvo::app
