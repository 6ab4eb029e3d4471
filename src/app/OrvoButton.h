// The rotary knob: turned with one finger around its centre, double tap for the default value.
//
// How it works: a touch is turned into an angle around the knob centre through one shared table
// of 100 x 100 angles (a cell per 4 x 4 points of a 400 x 400 square), so the touch path does
// no trigonometry. Each processed move (at most one per 0.05 s) adds the change of that angle to
// the knob's angle, which is kept between two limits and, for discrete parameters, snapped to
// steps for display; the value is the position of the angle between the limits and goes to the
// target on every processed move. The pointer ring is a layer rotated by the shown angle; the
// value text is drawn by a second layer above it. Angles: radians, 0 straight up, clockwise.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/OrvoControl.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

namespace orvo::app {

// Draws the owning knob's value text into its value layer.
class OrvoButtonVal : public ui::LayerDelegate {
public:
    explicit OrvoButtonVal(const char* valueStr = nullptr) : valueStr_(valueStr) {}
    const char* valueStr() const { return valueStr_; }
    void setValueStr(const char* valueStr) { valueStr_ = valueStr; }
    void drawLayer(ui::Layer& layer, ui::DrawContext& ctx) override;

private:
    const char* valueStr_;  // the knob's buffer, not owned
};

class OrvoButton : public OrvoControl {
public:
    static constexpr int32_t kTableSize = 100;     // cells per side of the angle table
    static constexpr float kTableCell = 4.0f;      // points per cell
    static constexpr float kTableHalf = 200.0f;    // points from the centre to the table's edge
    static constexpr float kDefaultLimit = 2.5f;   // radians either side of straight up
    static constexpr double kMoveInterval = 0.05;  // seconds between processed moves
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr const char* kVerticalModeKey = "Knob Vertical Mode";

    OrvoButton() : OrvoButton(ui::Rect{}) {}
    explicit OrvoButton(const ui::Rect& frame);
    ~OrvoButton() override;

    // Registers the default of "Knob Vertical Mode" and fills the angle table (once).
    static void initialize();
    // The table entry [i][j] (both limited to 0..99).
    static float tableAngle(int32_t i, int32_t j);

    void awakeFromNib() override;
    // Discrete mode with n steps; the limits become +-1.0 (n <= 3), +-1.4 (4, 5) or +-2.5.
    void setDiscreteSteps(int32_t n) override;
    // Continuous mode; the limits go back to +-2.5.
    void setContinuous() override;
    // Shows v as the knob's position (limited to the limits; NaN shows the lowest); no report.
    void setValue(float v) override;

    // The table angle of a point in the knob's coordinates.
    float calcAngle(ui::Point p) const;
    // One processed touch update at p (own coordinates).
    void updateAngle(ui::Point p);
    void applyConstraintsAndCalcValue();
    void adaptLayer();

    float angle() const { return angle_; }
    float displayAngle() const { return displayAngle_; }
    float minAngle() const { return minAngle_; }
    float maxAngle() const { return maxAngle_; }
    float lastTouchAngle() const { return lastTouchAngle_; }
    bool isVertical() const { return isVertical_; }
    void setVertical(bool vertical) { isVertical_ = vertical; }
    const std::shared_ptr<ui::Layer>& indexLayer() const { return indexLayer_; }
    const std::shared_ptr<ui::Layer>& valLayer() const { return valLayer_; }

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;
    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) override;

private:
    void syncLimits();
    void report();

    ui::ImagePtr knob_;          // "knob_index.png"
    ui::ImagePtr knobShaddow_;   // "knob_base.png"
    std::shared_ptr<ui::Layer> indexLayer_;
    std::shared_ptr<ui::Layer> valLayer_;
    ui::AffineTransform indexLayerTransform_{};
    OrvoButtonVal valDrawer_;
    float lastTouchAngle_ = 0.0f;
    float angle_ = 0.0f;
    float displayAngle_ = 0.0f;
    bool minMaxConstraint_ = true;
    float minAngle_ = -kDefaultLimit;
    float maxAngle_ = kDefaultLimit;
    int32_t limitsForSteps_ = 0;  // the step count the limits were derived from (0: continuous)
    double lastTouchTime_ = 0.0;
    bool isVertical_ = false;
    float deltaY_ = 0.0f;
    float lastTouchY_ = 0.0f;
};

}  // namespace orvo::app
