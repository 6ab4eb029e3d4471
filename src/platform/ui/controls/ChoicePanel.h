// The shared part of alerts and action sheets: a panel of buttons shown over the whole window.
//
// How it works: showing puts the panel's backdrop (a view covering the window, dimming what is
// below and taking every touch) on top of the window's views and builds the box with the title,
// the message and one Button per entry. Pressing a button (lifting inside it) dismisses the
// panel with that button's index: the clicked hook runs while it is still shown, then it leaves
// the window, then the dismissed hook runs. A panel dismisses once per showing; it keeps itself
// alive through its own callbacks, so an owner may drop it from inside them. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/Button.h"
#include "platform/ui/View.h"

namespace orvo::ui {

class Window;

class ChoicePanel : public View {
public:
    // The index reported when no button was pressed (dismissed from outside or by code).
    static constexpr int kNoButton = -1;

    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    // The title of the button at index; empty outside 0..numberOfButtons()-1.
    std::string buttonTitle(int index) const;
    bool isVisible() const { return visible_; }

    // Dismisses as though the button at index had been pressed (kNoButton: none); an index
    // outside the buttons counts as kNoButton. Nothing happens when the panel is not shown.
    void dismissWithClickedButtonIndex(int index, bool animated = false);

    // While shown: the box and the button of an index (null otherwise).
    View* box() const { return box_.get(); }
    Button* buttonAt(int index) const;

    void draw(DrawContext& ctx, const Rect& dirty) override;
    void touchesBegan(const TouchList& touches, const TouchEvent& event) override;

protected:
    ChoicePanel();

    enum class ButtonRole { Normal, Cancel, Destructive };

    // Puts the panel over window and builds its contents; false when it is already shown.
    bool present(Window& window);
    // Builds the box for a window of this size: subclasses add their labels and buttons to a
    // fresh box (makeBox) and place it.
    virtual void build(Size windowSize) = 0;
    View& makeBox(const Rect& frame);
    // A centred label of text, added to parent with frame.
    void addLabel(View& parent, const Rect& frame, const std::string& text, const Font& font, Color color, int lines);
    // A button for the entry at index, added to parent with frame; made here unless given.
    Button& makeButton(View& parent, int index, ButtonRole role, const Rect& frame, std::shared_ptr<Button> button = nullptr);

    // Takes the panel off the window without reporting a dismissal.
    void withdraw();

    virtual void clicked(int index) {}
    virtual void dismissed(int index) {}
    // A touch began on the backdrop outside the box.
    virtual void touchedOutside() {}

    std::vector<std::string> titles_;

private:
    std::shared_ptr<View> box_;
    std::vector<Button*> buttons_;
    bool visible_ = false;
};

}  // namespace orvo::ui
