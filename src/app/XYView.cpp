// The XY pad.
#include "app/XYView.h"

#include <algorithm>

#include <memory>

#include "app/BaseViewController.h"
#include "app/InstrumentDelegate.h"
#include "app/MainSettings.h"
#include "host/midi/MidiHandler.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/Touch.h"

namespace orvo::app {

namespace {
// v limited to lo..hi; NaN gives lo.
float limit(float v, float lo, float hi) {
    // Comparisons with NaN are false, so the negated test sends NaN to lo; std::clamp would pass
    // it through.
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}
}  // namespace

void XYView::awakeFromNib() {
    x_ = 0.5f;
    y_ = 0.5f;
    const ui::Rect b = bounds();
    if (ui::isTablet()) {
        minX_ = kTabletMinX;
        // The inset covers both sides: a 322 point wide view gives a 300 point pad from 10 to 310,
        // leaving 12 at the right.
        width_ = b.size.width - kTabletWidthInset;
        minY_ = kTabletMinY;
        height_ = b.size.height - kTabletHeightInset;
    } else {
        minX_ = kPhoneArea.origin.x;
        width_ = kPhoneArea.size.width;
        minY_ = kPhoneArea.origin.y;
        height_ = kPhoneArea.size.height;
    }
    // A view too small for its pad still divides by a positive size.
    if (!(width_ > 1.0f)) width_ = 1.0f;
    if (!(height_ > 1.0f)) height_ = 1.0f;
    // Taken from the corrected sizes, so the maximum stays above the minimum, as limit needs in
    // moveHandle.
    maxX_ = minX_ + width_;
    maxY_ = minY_ + height_;
    xyImage_ = ui::Image::named("XY.png");
    // Waking a second time would otherwise leave the old handle in the view beside the new one.
    if (xyLayer_) xyLayer_->removeFromSuperlayer();
    xyLayer_ = ui::Layer::make();
    xyLayer_->setSize(ui::Size{kHandleSize, kHandleSize});
    // With the anchor in the middle, a layer position is the handle's centre, which placeHandle
    // and moveHandle rely on.
    xyLayer_->setAnchorPoint(ui::Point{0.5f, 0.5f});
    xyLayer_->setContents(xyImage_);
    layer().addSublayer(xyLayer_);
    placeHandle();
    active_ = false;
    if (rack_ == nullptr) rack_ = &AudioRack::sharedRack();
}

// Screen y grows downwards while y_ grows upwards, hence 1 - y_. On the phone pad, x_ = 0.25 and
// y_ = 0.75 put the centre at (230, 40.25).
void XYView::placeHandle() {
    if (xyLayer_) xyLayer_->setPosition(ui::Point{x_ * width_ + minX_, (1.0f - y_) * height_ + minY_});
}

void XYView::setXY(float x, float y) {
    x_ = limit(x, 0.0f, 1.0f);
    y_ = limit(y, 0.0f, 1.0f);
    placeHandle();
}

// The inverse of placeHandle, with the point pinned first. On the phone pad, (500, 63.5) is pinned
// to (443, 63.5) and gives x_ = 1, y_ = 0.5. The last limits catch rounding just outside 0..1.
void XYView::moveHandle(ui::Point p) {
    const float px = limit(p.x, minX_, maxX_);
    const float py = limit(p.y, minY_, maxY_);
    if (xyLayer_) xyLayer_->setPosition(ui::Point{px, py});
    x_ = limit((px - minX_) / width_, 0.0f, 1.0f);
    y_ = limit(1.0f - (py - minY_) / height_, 0.0f, 1.0f);
}

void XYView::updateFromPoint(ui::Point p) {
    moveHandle(p);
    sendValues();
}

// An unbound axis keeps its present value. The values sent are those setXY has limited to 0..1.
void XYView::restoreDefault() {
    const int32_t inst = currentInstrument();
    float x = x_, y = y_;
    if (rack_ != nullptr && xTarget_) x = rack_->getLastLoaded({xTarget_->index, xTarget_->group, inst});
    if (rack_ != nullptr && yTarget_) y = rack_->getLastLoaded({yTarget_->index, yTarget_->group, inst});
    setXY(x, y);
    sendValues();
}

RunLoop* XYView::loop() const { return loop_ != nullptr ? loop_ : RunLoop::main(); }

int32_t XYView::currentInstrument() const {
    // The cast of a null main controller is null too, so a pad without one works on instrument 0.
    if (auto* delegate = dynamic_cast<InstrumentDelegate*>(mainViewController_)) return delegate->getInstrument();
    return 0;
}

int64_t XYView::controllerFor(const char* key) const {
    if (auto* settings = dynamic_cast<MidiMappingSettings*>(mainViewController_)) return settings->integerForKey(key);
    if (const UserDefaults* defaults = UserDefaults::shared()) return defaults->getInt(key);
    return -1;
}

void XYView::send(const std::optional<CodedParamRef>& target, float value, const char* controllerKey) {
    if (!target || rack_ == nullptr) return;  // unbound axis: it moves, nothing is written
    const int32_t inst = currentInstrument();
    if (inst < 0 || inst >= kMaxInstruments) return;
    const AudioParamAddress a{target->index, target->group, inst};
    // Kept in 64 bits until clamped, so a huge stored number can't wrap into the MIDI range:
    // 4294967301 becomes 128, not 5.
    const int64_t cc = controllerFor(controllerKey);
    // A controller number outside MIDI's writes the parameter and sends and records nothing.
    rack_->setParamMidiCC(a, value, static_cast<int32_t>(std::clamp<int64_t>(cc, -1, 128)), KeySource::Screen);
}

void XYView::sendValues() {
    send(xTarget_, x_, kXControllerKey);
    send(yTarget_, y_, kYControllerKey);
}

void XYView::later(double delay, const void* target, void (XYView::*work)(ui::Point), ui::Point p) {
    RunLoop* l = loop();
    if (l == nullptr) {
        (this->*work)(p);
        return;
    }
    // The weak pointer keeps a waiting call from prolonging the view's life. It is empty if no
    // shared_ptr owns the view, and the work is then skipped.
    std::weak_ptr<ui::View> self = weak_from_this();
    l->performAfter(delay, target, [self, work, p] {
        if (std::shared_ptr<ui::View> v = self.lock()) (static_cast<XYView*>(v.get())->*work)(p);
    });
}

void XYView::deferredSend(ui::Point) {
    // Cleared before sending, so that a move arriving from here on can schedule the next send.
    sendPending_ = false;
    sendValues();
}

void XYView::scheduleSend() {
    if (sendPending_) return;
    // Set before later(), which without a loop runs deferredSend at once; setting it afterwards
    // would leave it true and block further sends.
    sendPending_ = true;
    // The cancel target differs from the tap's, so the cancel in touchesBegan leaves this send in
    // place. The values are read when it runs, so the point passed is unused.
    later(0.0, &sendPending_, &XYView::deferredSend, ui::Point{});
}

void XYView::tapMove(ui::Point p) {
    updateFromPoint(p);
    active_ = false;
}

void XYView::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Touch& touch = *touches.front();
    // A second tap cancels the first one's move; so does any new touch, which the move would
    // otherwise interrupt (jumping the handle back and ending the new drag).
    if (RunLoop* l = loop()) l->cancelPerforms(this);
    // active_ stays as the first tap left it, which touchesEnded checks before restoring.
    if (touch.tapCount() >= 2) return;
    const ui::Point p = touch.location(this);
    // On the phone pad this accepts x from 109 to 493 and y from -33 to 160. The handle doesn't
    // move yet.
    active_ = p.x >= minX_ - kFollowMargin && p.x <= maxX_ + kFollowMargin && p.y >= minY_ - kFollowMargin &&
              p.y <= maxY_ + kFollowMargin;
}

void XYView::touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty() || !active_) return;
    moveHandle(touches.front()->location(this));
    scheduleSend();
}

void XYView::touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (touches.empty()) return;
    const ui::Touch& touch = *touches.front();
    // active_ stays set while the tap's move waits, so a second tap can still count; tapMove
    // clears it.
    if (touch.tapCount() == 1 && active_) {
        later(kTapDelay, this, &XYView::tapMove, touch.location(this));
    } else if (touch.tapCount() == 2 && active_) {
        restoreDefault();
        active_ = false;
    } else {
        // Ends the following only: a send scheduled by the last move still runs and writes the
        // final position.
        active_ = false;
    }
}

void XYView::touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) { active_ = false; }

}  // namespace orvo::app
