// Buttons: a control with a title, a title colour, an image and a background image per state.
//
// Each look is kept per state (normal, highlighted, disabled, selected, or a combination); the
// state shown takes the entry of its exact combination, else that of disabled, highlighted or
// selected (in this order, when the control is in that state), else the normal one. The rounded
// style draws its own panel when no background image is set; the custom style draws only what
// was set. Actions are the control's (touch down, up inside, up outside, cancel ...).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace orvo::ui {

// A value per control state with the fallback described above.
template <class T>
class StateTable {
public:
    void set(ControlState state, T value) { entries_[static_cast<ControlStates>(state)] = std::move(value); }
    void setStates(ControlStates states, T value) { entries_[states] = std::move(value); }
    void clear(ControlState state) { entries_.erase(static_cast<ControlStates>(state)); }
    // The entry set for exactly this state, or null.
    const T* exact(ControlState state) const { return find(static_cast<ControlStates>(state)); }
    // The entry shown in states, or null when not even the normal one is set.
    const T* resolve(ControlStates states) const {
        if (const T* v = find(states)) return v;
        for (ControlState s : {ControlState::Disabled, ControlState::Highlighted, ControlState::Selected}) {
            if (hasState(states, s)) {
                if (const T* v = find(static_cast<ControlStates>(s))) return v;
            }
        }
        return find(0);
    }
    // Whether states other than normal show the normal entry for want of their own.
    bool fallsBackToNormal(ControlStates states) const {
        return states != 0 && resolve(states) != nullptr && resolve(states) == find(0);
    }

private:
    const T* find(ControlStates states) const {
        auto it = entries_.find(states);
        return it == entries_.end() ? nullptr : &it->second;
    }
    std::map<ControlStates, T> entries_;
};

enum class ButtonStyle { Custom, Rounded };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, ButtonStyle style = ButtonStyle::Rounded);

    ButtonStyle style() const { return style_; }
    void setStyle(ButtonStyle style);

    void setTitle(std::string title, ControlState state = ControlState::Normal);
    // The same title for the normal and the highlighted state.
    void setTitleForNormalAndHighlighted(const std::string& title);
    // The title set for exactly this state (empty when none).
    std::string title(ControlState state = ControlState::Normal) const;
    // The title shown now.
    std::string currentTitle() const;

    void setTitleColor(Color color, ControlState state = ControlState::Normal);
    Color titleColor(ControlState state = ControlState::Normal) const;
    Color currentTitleColor() const;

    void setBackgroundImage(ImagePtr image, ControlState state = ControlState::Normal);
    ImagePtr backgroundImage(ControlState state = ControlState::Normal) const;
    ImagePtr currentBackgroundImage() const;

    // An image drawn at its own size, centred (left of the title when both are shown).
    void setImage(ImagePtr image, ControlState state = ControlState::Normal);
    ImagePtr image(ControlState state = ControlState::Normal) const;
    ImagePtr currentImage() const;

    const Font& titleFont() const { return font_; }
    void setTitleFont(Font font);
    TextAlignment titleAlignment() const { return alignment_; }
    void setTitleAlignment(TextAlignment alignment);
    // Space kept free between the bounds and the title (points, each side).
    float titleInset() const { return titleInset_; }
    void setTitleInset(float inset);

    // A soft white glow in the middle while the button is held.
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool shows);
    // Whether an image without a look of its own for the state is darkened while held and
    // faded while disabled.
    bool adjustsImageWhenHighlighted() const { return adjustHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool adjusts);
    bool adjustsImageWhenDisabled() const { return adjustDisabled_; }
    void setAdjustsImageWhenDisabled(bool adjusts);

    void draw(DrawContext& ctx, const Rect& dirty) override;

private:
    void drawPanel(DrawContext& ctx, const Rect& r);
    Color titleColorFor(ControlStates states) const;
    // The title as drawn for the room there is, and its width; measured again only when the
    // title, the font, the room or the measurer changes.
    struct TitleFit {
        std::string title;
        Font font;
        float room = -1.0f;
        const TextMeasurer* measurer = nullptr;
        std::string shown;
        float width = 0.0f;
    };
    const TitleFit& fitTitle(const std::string& title, float room);

    ButtonStyle style_;
    StateTable<std::string> titles_;
    StateTable<Color> titleColors_;
    StateTable<ImagePtr> backgrounds_;
    StateTable<ImagePtr> images_;
    Font font_ = Font::boldSystem(15.0f);
    TextAlignment alignment_ = TextAlignment::Center;
    float titleInset_ = 4.0f;
    bool showsTouch_ = false;
    bool adjustHighlighted_ = true;
    bool adjustDisabled_ = true;
    TitleFit fit_;
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace orvo::ui
