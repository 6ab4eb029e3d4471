// The XY pad: a handle dragged over a square area whose two axes drive two parameters of the
// current instrument and send them as MIDI controllers.
//
// How it works: a touch that begins on the pad or within kFollowMargin of it is followed; the
// handle's centre stays inside the pad area, so a drag past an edge pins that axis at its
// limit. The handle moves at once; the rack writes of the moves that arrive in one turn of the
// main loop are coalesced into one deferred call with the last point, so a burst of moves costs
// one pair of writes. A tap moves the handle kTapDelay after it ends, through a delayed call
// that the next touch cancels; a double tap restores the values of the program as loaded. An
// axis without a valid target moves but writes nothing; a controller number outside 0..127
// still writes the parameter, without MIDI. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "app/KVTView.h"
#include "engine/core/AudioParam.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

namespace orvo {
class AudioRack;
class RunLoop;
}  // namespace orvo

namespace orvo::app {

class BaseViewController;

class XYView : public KVTView, public ui::InterfaceAwake {
public:
    static constexpr float kHandleSize = 49.0f;    // points, square
    static constexpr float kFollowMargin = 50.0f;  // points around the pad where a touch-down is followed
    static constexpr double kTapDelay = 0.15;      // seconds from a tap's end to the handle's move
    // The pad area: on a tablet inset from the bounds, on a phone fixed.
    static constexpr float kTabletMinX = 10.0f;
    static constexpr float kTabletMinY = 9.0f;
    static constexpr float kTabletWidthInset = 22.0f;
    static constexpr float kTabletHeightInset = 25.0f;
    static constexpr ui::Rect kPhoneArea{159.0f, 17.0f, 284.0f, 93.0f};

    XYView() : XYView(ui::Rect{}) {}
    explicit XYView(const ui::Rect& frame) : KVTView(frame) {}

    // x = y = 0.5, the pad area by device, the handle at the centre, not active; the shared
    // rack unless one is set.
    void awakeFromNib();
    void awakeFromInterface() override { awakeFromNib(); }

    // What the pad works with (tests give their own); null loop: RunLoop::main() when the
    // calls are made, and without any the rack writes and the tap's move happen at once.
    void setRack(AudioRack* rack) { rack_ = rack; }
    void setRunLoop(RunLoop* loop) { loop_ = loop; }
    // Source of the current instrument and the controller numbers; not owned (the main screen
    // outlives its screens' views).
    void setMainViewController(BaseViewController* main) { mainViewController_ = main; }
    BaseViewController* mainViewController() const { return mainViewController_; }

    // The parameters the axes drive; none leaves the axis unbound.
    void setXTarget(std::optional<CodedParamRef> target) { xTarget_ = target; }
    void setYTarget(std::optional<CodedParamRef> target) { yTarget_ = target; }
    std::optional<CodedParamRef> xTarget() const { return xTarget_; }
    std::optional<CodedParamRef> yTarget() const { return yTarget_; }

    // Stores the position (limited to 0..1; NaN gives 0) and moves the handle; no rack call.
    void setXY(float x, float y);
    // Moves the handle to p (pinned to the pad area) and sends both axes at once.
    void updateFromPoint(ui::Point p);
    // The values the targets had when the current program was loaded: shown and sent.
    void restoreDefault();

    float x() const { return x_; }
    float y() const { return y_; }
    bool isActive() const { return active_; }
    ui::Rect padArea() const { return ui::Rect{minX_, minY_, width_, height_}; }
    const std::shared_ptr<ui::Layer>& handleLayer() const { return xyLayer_; }

    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) override;

private:
    // Moves the handle to p pinned to the pad area and takes x and y from it.
    void moveHandle(ui::Point p);
    void placeHandle();
    // The two rack writes with the current x and y.
    void sendValues();
    // sendValues in the next pass of the loop, once for all moves until then.
    void scheduleSend();
    // Runs work on this view after delay on the loop, target identifying it for cancelPerforms;
    // a view gone by then is left alone. Without a loop work runs now.
    void later(double delay, const void* target, void (XYView::*work)(ui::Point), ui::Point p);
    void deferredSend(ui::Point);
    void tapMove(ui::Point p);
    RunLoop* loop() const;
    int32_t currentInstrument() const;
    // The controller number stored under key; -1 when none can be read.
    int64_t controllerFor(const char* key) const;
    void send(const std::optional<CodedParamRef>& target, float value, const char* controllerKey);

    float x_ = 0.5f;
    float y_ = 0.5f;
    float minX_ = kPhoneArea.origin.x;
    float maxX_ = kPhoneArea.origin.x + kPhoneArea.size.width;
    float minY_ = kPhoneArea.origin.y;
    float maxY_ = kPhoneArea.origin.y + kPhoneArea.size.height;
    float width_ = kPhoneArea.size.width;
    float height_ = kPhoneArea.size.height;
    ui::ImagePtr xyImage_;  // "XY.png"
    std::shared_ptr<ui::Layer> xyLayer_;
    bool active_ = false;
    std::optional<CodedParamRef> xTarget_;
    std::optional<CodedParamRef> yTarget_;
    AudioRack* rack_ = nullptr;
    RunLoop* loop_ = nullptr;
    BaseViewController* mainViewController_ = nullptr;
    bool sendPending_ = false;  // a deferred sendValues is scheduled (its cancel target: &sendPending_)
};

}  // namespace orvo::app
