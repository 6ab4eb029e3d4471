// The octave overview strip: a picture of all 77 keys with the visible window shaded; dragging
// it scrolls the main screen's keyboard.
#pragma once

#include "app/DigiButton.h"
#include "app/KeyboardViewListener.h"
#include "platform/ui/Geometry.h"

namespace orvo::app {

class KeyboardView;

// What the strip scrolls: the main screen's keyboard.
class KeysViewOwner {
public:
    virtual ~KeysViewOwner() = default;
    virtual KeyboardView* keysView() = 0;
};

class OverviewButton : public DigiButton, public KeyboardViewListener {
public:
    static constexpr float kPictureUnits = 270.0f;   // width of the overview picture
    static constexpr float kKeysLeftUnits = 12.0f;   // the keys span units 12..258
    static constexpr float kKeysUnits = 246.0f;
    static constexpr float kOctaveUnits = 38.0f;
    static constexpr const char* kImageName = "oct_overview_image.png";

    explicit OverviewButton(const ui::Rect& frame = {});

    void viewportChangedLeft(float left, float width) override;
    void setMainViewController(KeysViewOwner* owner) { mainViewController_ = owner; }
    KeysViewOwner* mainViewController() const { return mainViewController_; }
    float left() const { return left_; }
    float width() const { return width_; }
    // The shaded window inside the panel, in the button's coordinates.
    ui::Rect windowRect() const;

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;
    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) override;

private:
    float left_ = 0.0f;
    float width_ = 0.0f;
    float octaveWidth_ = 0.0f;
    ui::Point lastPoint_{};
    KeysViewOwner* mainViewController_ = nullptr;
};

}  // namespace orvo::app
