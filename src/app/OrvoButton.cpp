// The rotary knob and the drawer of its value text.
#include "app/OrvoButton.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "platform/base/PropertyList.h"
#include "platform/base/RunLoopClock.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"
#include "platform/ui/Touch.h"

namespace orvo::app {

namespace {

// Turns finger movement into a limited angle, derives the value from that angle and shows both
// through two layers. The touch handlers measure the movement and hand it to updateAngle, which
// changes angle_ and then runs applyConstraintsAndCalcValue, adaptLayer and report in that order,
// so the target receives the limited, snapped value. setValue joins the same path from the value
// side but leaves out the report. awakeFromNib makes the layers, so it has to run before the
// pointer or the text can appear.
constexpr double kPi = std::numbers::pi;
constexpr float kArtworkGrid = 96.0f;      // the knob artwork's height in its own points
constexpr float kValueTextSize = 14.0f;    // on the 96-point grid
constexpr float kValueBaseline = 17.5f;    // on the 96-point grid, from the top
// Ten points upwards (deltaY_ = -10) add 10 * 0.015 * pi = 0.47 radians, so the full travel of 5
// radians takes about 106 points.
constexpr double kVerticalGain = 0.015;    // radians per point of vertical movement, times -pi

// Limits (radians either side of straight up) for a discrete knob of n steps: few steps get a
// short travel so that each step is a clear turn.
float limitForSteps(int32_t n) {
    if (n <= 3) return 1.0f;
    if (n <= 5) return 1.4f;
    return OrvoButton::kDefaultLimit;
}

// Shared by all knobs and indexed [x cell][y cell]; filled once, then only read.
std::array<std::array<float, OrvoButton::kTableSize>, OrvoButton::kTableSize> gAngles{};

void fillAngleTable() {
    const int32_t half = OrvoButton::kTableSize / 2;
    for (int32_t i = 0; i < OrvoButton::kTableSize; ++i) {
        for (int32_t j = 0; j < OrvoButton::kTableSize; ++j) {
            const float dx = OrvoButton::kTableCell * static_cast<float>(i) - OrvoButton::kTableHalf;
            const float dy = OrvoButton::kTableCell * static_cast<float>(j) - OrvoButton::kTableHalf;
            float a;
            // Above the centre dy is negative, so atan alone gives the angle, positive on the
            // right side.
            if (j < half) {
                a = std::atan(-dx / dy);
            } else if (j == half) {
                // dy is 0 in this row and cannot divide; the centre cell [50][50] counts as right
                // and gets pi / 2.
                a = static_cast<float>(i < half ? -kPi / 2.0 : kPi / 2.0);
            } else {
                // Below the centre atan yields the opposite direction, so half a turn is added or
                // taken off: cell [75][75] has dx = dy = 100, t = -0.785 and the angle 2.356, down
                // to the right.
                const float t = std::atan(-dx / dy);
                a = static_cast<float>(i < half ? static_cast<double>(t) - kPi : static_cast<double>(t) + kPi);
            }
            gAngles[i][j] = a;
        }
    }
}

// A coordinate relative to the table's corner, to its cell index: truncated towards zero,
// shifted right by 2 (floor division by 4), limited to the table.
int32_t cellIndex(float offset) {
    double d = static_cast<double>(offset);
    if (!(d > -1.0e9)) d = -1.0e9;  // NaN and far points keep to the table's edge
    // Casting a double outside the range of int32_t is undefined, hence both limits before the
    // cast.
    if (d > 1.0e9) d = 1.0e9;
    const int32_t a = static_cast<int32_t>(d);
    // The centre's offset 200 gives cell 50; an offset of -3 shifts to -1 and is then raised to 0.
    int32_t i = a >> 2;
    if (i < 0) i = 0;
    if (i > OrvoButton::kTableSize - 1) i = OrvoButton::kTableSize - 1;
    return i;
}

}  // namespace

namespace {
constexpr ui::Color kValueTextColor{0.92f, 0.94f, 0.96f, 1.0f};
}  // namespace

void OrvoButtonVal::drawLayer(ui::Layer& layer, ui::DrawContext& ctx) {
    if (valueStr_ == nullptr || valueStr_[0] == '\0') return;
    const ui::Rect b = layer.bounds();
    const float h = b.size.height;
    // Rounded up to a whole size: a layer 100 points high gets ceil(14.58) = 15.
    const ui::Font font{"Arial", std::ceil(h / kArtworkGrid * kValueTextSize)};
    const float tw = ui::textWidth(valueStr_, font);
    ctx.setFillColor(kValueTextColor);  // light on the knob's dark plate
    ctx.drawText(valueStr_, {b.origin.x + b.size.width / 2.0f - tw / 2.0f, b.origin.y + h / kArtworkGrid * kValueBaseline},
                 font);
}

// The drawer keeps a pointer to this knob's own text buffer, so newly formatted text needs only a
// redraw of the layer.
OrvoButton::OrvoButton(const ui::Rect& frame) : OrvoControl(frame), valDrawer_(valueStr_) { initialize(); }

OrvoButton::~OrvoButton() {
    // The layer is shared and may outlive the knob, while its delegate is a member of the knob.
    if (valLayer_) valLayer_->setDelegate(nullptr);
}

void OrvoButton::initialize() {
    static std::once_flag once;
    // The constructor comes through here, which lets calcAngle read the table without checking
    // that it is filled.
    std::call_once(once, [] {
        if (UserDefaults* defaults = UserDefaults::shared()) {
            PlistValue::Dictionary d;
            d[kVerticalModeKey] = PlistValue(false);
            defaults->registerDefaults(d);
        }
        fillAngleTable();
    });
}

float OrvoButton::tableAngle(int32_t i, int32_t j) {
    initialize();
    const auto limit = [](int32_t k) { return k < 0 ? 0 : (k > kTableSize - 1 ? kTableSize - 1 : k); };
    return gAngles[limit(i)][limit(j)];
}

void OrvoButton::awakeFromNib() {
    // The base goes first: it switches discrete mode off, which matches the continuous limits and
    // limitsForSteps_ = 0 set below.
    OrvoControl::awakeFromNib();
    knob_ = ui::Image::named("knob_index.png");
    knobShaddow_ = ui::Image::named("knob_base.png");
    angle_ = 0.0f;
    displayAngle_ = 0.0f;
    minMaxConstraint_ = true;
    minAngle_ = -kDefaultLimit;
    maxAngle_ = kDefaultLimit;
    limitsForSteps_ = 0;
    lastTouchTime_ = upTime();
    const UserDefaults* defaults = UserDefaults::shared();
    isVertical_ = defaults != nullptr && defaults->getBool(kVerticalModeKey);

    if (indexLayer_) indexLayer_->removeFromSuperlayer();
    indexLayer_ = ui::Layer::make();
    indexLayer_->setFrame(bounds());
    indexLayer_->setContents(knob_);
    layer().addSublayer(indexLayer_);
    // Each later rotation starts from this unrotated transform, so turns do not pile up in the
    // layer.
    indexLayerTransform_ = indexLayer_->transform();
    indexLayer_->removeFromSuperlayer();

    if (valLayer_) {
        valLayer_->setDelegate(nullptr);
        valLayer_->removeFromSuperlayer();
    }
    valLayer_ = ui::Layer::make();
    valLayer_->setFrame(bounds());
    valDrawer_.setValueStr(valueStr_);
    valLayer_->setDelegate(&valDrawer_);
    layer().addSublayer(valLayer_);

    applyConstraintsAndCalcValue();
    adaptLayer();
}

// Changes the limits only; angle_ is not moved to fit the new range, so set the steps before the
// value.
void OrvoButton::syncLimits() {
    const int32_t steps = discreteSteps_ ? numSteps_ : 0;
    if (steps == limitsForSteps_) return;
    const float limit = steps == 0 ? kDefaultLimit : limitForSteps(steps);
    minAngle_ = -limit;
    maxAngle_ = limit;
    limitsForSteps_ = steps;
}

void OrvoButton::setDiscreteSteps(int32_t n) {
    OrvoControl::setDiscreteSteps(n);
    syncLimits();
}

void OrvoButton::setContinuous() {
    OrvoControl::setContinuous();
    syncLimits();
}

void OrvoButton::setValue(float v) {
    // The limits must be current because v is spread over them: 0.75 on +-2.5 gives -2.5 + 0.75 *
    // 5 = 1.25.
    syncLimits();
    // NaN would survive the limits: it shows the lowest position. Infinities are limited.
    angle_ = std::isnan(v) ? minAngle_ : minAngle_ + v * (maxAngle_ - minAngle_);
    if (std::isnan(angle_)) angle_ = v > 0.0f ? maxAngle_ : minAngle_;
    applyConstraintsAndCalcValue();
    adaptLayer();
}

float OrvoButton::calcAngle(ui::Point p) const {
    const ui::Rect b = bounds();
    const int32_t i = cellIndex(p.x - (b.origin.x + b.size.width / 2.0f) + kTableHalf);
    const int32_t j = cellIndex(p.y - (b.origin.y + b.size.height / 2.0f) + kTableHalf);
    return gAngles[i][j];
}

void OrvoButton::updateAngle(ui::Point p) {
    syncLimits();
    if (isVertical_) {
        double a = static_cast<double>(angle_) + static_cast<double>(deltaY_) * kVerticalGain * (-kPi);
        if (a > kPi) a = kPi;
        if (a < -kPi) a = -kPi;
        angle_ = static_cast<float>(a);
        // The movement is used up, so another call does not apply it twice.
        deltaY_ = 0.0f;
    } else {
        const float c = calcAngle(p);
        const float d = lastTouchAngle_;
        float delta = c - d;
        // A jump of more than half a turn means the finger crossed the seam straight below the
        // centre: from 3.0 to -3.0 counts as -3.0 + 6.283 - 3.0 = 0.283 clockwise, not as -6.
        if (c > d && static_cast<double>(delta) > kPi) {
            delta = c - kTwoPi - d;
        } else if (c <= d && static_cast<double>(d - c) > kPi) {
            delta = c + kTwoPi - d;
        }
        lastTouchAngle_ = c;
        // Only the change is added, so putting a finger down anywhere does not make the knob jump
        // there.
        angle_ += delta;
        // Wrapping serves knobs without limits only: a limited knob pushed past pi by a fast
        // turn would otherwise jump from its upper limit to its lower one (and back).
        if (minMaxConstraint_) {
            // the limits follow in applyConstraintsAndCalcValue
        } else if (static_cast<double>(angle_) > kPi) {
            angle_ -= kTwoPi;
        } else if (static_cast<double>(angle_) <= -kPi) {
            angle_ += kTwoPi;
        }
    }
    applyConstraintsAndCalcValue();
    adaptLayer();
    report();
}

void OrvoButton::report() {
    if (target_ != nullptr) target_->setValue(value_, this);
}

void OrvoButton::applyConstraintsAndCalcValue() {
    syncLimits();
    if (minMaxConstraint_ || discreteSteps_) {
        if (angle_ > maxAngle_) {
            angle_ = maxAngle_;
        } else if (angle_ < minAngle_) {
            angle_ = minAngle_;
        }
    }
    const float range = maxAngle_ - minAngle_;
    float shown = angle_;
    if (discreteSteps_ && numSteps_ >= 2) {
        const float step = range / static_cast<float>(numSteps_ - 1);
        // Rounds to the nearest step. With 5 steps on +-1.4, an angle of -0.56 gives 0.84 / 0.7 +
        // 0.5 = 1.7, so k = 1, displayAngle_ = -0.7 and value_ = 0.25. angle_ itself stays
        // unsnapped, so small moves add up until the next step is reached.
        const int32_t k = static_cast<int32_t>(std::floor((angle_ - minAngle_) / step + 0.5f));
        displayAngle_ = minAngle_ + step * static_cast<float>(k);
        shown = displayAngle_;
    } else {
        displayAngle_ = angle_;
    }
    value_ = (shown - minAngle_) / range;
    if (displayFunction_ != nullptr) {
        displayFunction_(value_, valueStr_);
        valueStr_[kValueStrSize - 1] = '\0';
    }
}

void OrvoButton::adaptLayer() {
    if (!indexLayer_ || !valLayer_) return;  // not awake yet
    // A knob without a title counts as unbound: the pointer goes away and draw paints nothing.
    if (title_ == nullptr) {
        indexLayer_->removeFromSuperlayer();
        return;
    }
    // Pointer first, text second, so that the text lies on top.
    layer().addSublayer(indexLayer_);
    layer().addSublayer(valLayer_);
    indexLayer_->setTransform(indexLayerTransform_.rotated(displayAngle_));
    valLayer_->setNeedsDisplay();
    setNeedsDisplay();
}

void OrvoButton::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    if (title_ == nullptr) return;
    const ui::Rect b = bounds();
    if (knobShaddow_) ctx.drawImage(*knobShaddow_, b);
    if (valueBack_) ctx.drawImage(*valueBack_, b);
    drawTitle(ctx, b);
}

// Records the starting point only; the value waits for a move or the end of the touch.
void OrvoButton::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Point p = touches.front()->location(this);
    lastTouchAngle_ = calcAngle(p);
    lastTouchY_ = p.y;
    deltaY_ = 0.0f;
}

void OrvoButton::touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Point p = touches.front()->location(this);
    // A skipped move leaves lastTouchY_ and lastTouchAngle_ alone, so the next processed one
    // covers its distance too.
    if (!(event.timestamp() > lastTouchTime_ + kMoveInterval)) return;
    deltaY_ = p.y - lastTouchY_;
    lastTouchY_ = p.y;
    updateAngle(p);
    lastTouchTime_ = event.timestamp();
}

void OrvoButton::touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Touch& touch = *touches.front();
    if (touch.tapCount() == 2) {
        // setValue does not tell the target, so the default is reported separately.
        setValue(defaultValue_);
        report();
        return;
    }
    // No time limit applies here, so movement skipped by touchesMoved still counts.
    const ui::Point p = touch.location(this);
    deltaY_ = p.y - lastTouchY_;
    lastTouchY_ = p.y;
    updateAngle(p);
}

// Cancelling keeps the value reached so far and applies the last movement; nothing is restored.
void OrvoButton::touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Point p = touches.front()->location(this);
    deltaY_ = p.y - lastTouchY_;
    lastTouchY_ = p.y;
    updateAngle(p);
}

}  // namespace orvo::app
