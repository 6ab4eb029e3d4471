// The recorder's display: a take as a min/max waveform overview or as a piano roll, with a
// recording progress bar, a play line and a loop region between two draggable markers.
//
// How it works: the view is a digital-look panel (DigiButton without title) that draws the
// take's content itself; the parts that move (progress bar, play line, loop region, markers)
// are layers (plain colours, the markers' brackets bitmaps drawn once), so a play-line step or a
// marker drag only moves a layer and the content is not drawn again. One point of drawing width stands for
// framesPerOverviewStep frames of the take: view x is frame x * framesPerOverviewStep. Every
// position reported to the listener is in 64-bit frames from the display's start. A take that
// gives no frames per step (no frames, a part without events, a view narrower than its inset)
// has no positions: the play line, the markers and taps stay out of use. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/DigiButton.h"
#include "platform/ui/Layer.h"

namespace orvo {
struct SeqPart;
}

namespace orvo::library {

// Receives the display's positions and loop changes, in frames from the display's start.
class RecViewListener {
public:
    virtual ~RecViewListener() = default;
    // A tap (no marker dragged) asked for a jump to frames.
    virtual void positionAt(int64_t frames) = 0;
    // A marker drag moved the loop region to left .. right.
    virtual void loopChangedLeftRight(int64_t left, int64_t right) = 0;
};

class RecView : public app::DigiButton {
public:
    static constexpr float kMarkerWidth = 10.0f;       // points; a marker's bracket
    static constexpr float kMarkerGrabDistance = 30.0f; // points; a touch this near grabs a marker
    static constexpr float kMinLoopWidth = 10.0f;       // points between the two markers at least
    static constexpr float kProgressInset = 15.0f;      // points left and right of the progress bar
    static constexpr float kProgressHeight = 20.0f;
    static constexpr float kTailSeconds = 0.75f;        // room after a piano roll's last event
    static constexpr int32_t kMinRows = 20;             // a piano roll shows at least this many keys

    explicit RecView(const ui::Rect& frame = {});
    ~RecView() override;

    // Base set-up with an empty title; sizes the overview for the bounds and builds the layers
    // (not yet shown); waveform mode, no part, play line hidden.
    void awakeFromNib();
    void awakeFromInterface() override;

    // Waveform mode: builds the overview of frames interleaved frames of channels channels;
    // removes the progress bar; redraws. Null samples or no frames give an empty take.
    void setWaveData(const float* samples, int32_t channels, int64_t frames);
    // Piano-roll mode with part (null for none): when it has events, one point stands for
    // (last event time - first event time + 1 + kTailSeconds of the host's rate) / width frames.
    // Removes the progress bar; redraws.
    void setSeqData(const SeqPart* part);
    // The recording progress bar at value (0..1) of its full width; shown until the next take.
    void setRecordProgress(float value);
    // The play line at frames from the display's start; -1 hides it.
    void setLinePos(int64_t frames);
    // Shows the loop region from left to right (frames from the display's start).
    void showLoopMarkerLeftRight(int64_t left, int64_t right);
    void hideLoopMarker();

    // Touch handling in view coordinates: the start picks a marker to drag, moves drag it, the
    // end reports a position when no marker was dragged.
    void startInteractionAt(ui::Point p);
    void continueInteractionAt(ui::Point p);
    void endInteractionAt(ui::Point p);

    // Not owned; must outlive its use here (the tape panel owns the view).
    void setListener(RecViewListener* listener) { listener_ = listener; }
    RecViewListener* listener() const { return listener_; }
    // The host's sample rate, for the piano roll's tail (44,100 Hz until set).
    void setHostSampleRate(float rate) { hostSampleRate_ = rate; }

    // State, for the panel and for tests.
    const float* overviewData() const { return overviewData_.data(); }
    int32_t overviewDataLength() const { return overviewDataLength_; }
    float overviewMin() const { return overviewMin_; }
    float overviewMax() const { return overviewMax_; }
    float framesPerOverviewStep() const { return framesPerOverviewStep_; }
    bool waveMode() const { return waveMode_; }
    const SeqPart* seqPart() const { return seqPart_; }
    int32_t linePos() const { return linePos_; }
    float loopLeftX() const { return loopLeftX_; }
    float loopRightX() const { return loopRightX_; }
    bool loopLeftDrag() const { return loopLeftDrag_; }
    bool loopRightDrag() const { return loopRightDrag_; }
    bool loopShown() const;
    bool recordProgressShown() const;
    const ui::LayerPtr& recLayer() const { return recLayer_; }
    const ui::LayerPtr& linePosLayer() const { return linePosLayer_; }
    const ui::LayerPtr& loopLayer() const { return loopLayer_; }
    const ui::LayerPtr& leftLoopLayer() const { return leftLoopLayer_; }
    const ui::LayerPtr& rightLoopLayer() const { return rightLoopLayer_; }

    // The piano roll's key rows for the keys low..high: how many rows and the key of the top row.
    struct PianoRows {
        int32_t rows = 0;
        int32_t topKey = 0;
    };
    static PianoRows pianoRows(int32_t low, int32_t high);

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;
    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) override;

private:
    float drawingWidth() const;
    float drawingHeight() const;
    float middleY() const;
    bool hasPositions() const;
    void buildLayers();
    void drawWave(ui::DrawContext& ctx) const;
    void drawPianoRoll(ui::DrawContext& ctx) const;
    void placeLoopLayers();
    void showLayer(const ui::LayerPtr& layer);

    std::vector<float> overviewData_;  // overviewDataLength_ pairs (minimum, maximum)
    float overviewMin_ = 0.0f;
    float overviewMax_ = 0.0f;
    int32_t overviewDataLength_ = 0;
    float framesPerOverviewStep_ = 0.0f;
    bool waveMode_ = true;
    const SeqPart* seqPart_ = nullptr;
    ui::LayerPtr recLayer_;
    int32_t linePos_ = -1;
    ui::LayerPtr linePosLayer_;
    ui::LayerPtr loopLayer_;
    ui::LayerPtr leftLoopLayer_;
    ui::LayerPtr rightLoopLayer_;
    float loopLeftX_ = 0.0f;
    float loopRightX_ = 0.0f;
    bool loopLeftDrag_ = false;
    bool loopRightDrag_ = false;
    RecViewListener* listener_ = nullptr;
    float hostSampleRate_ = 44100.0f;
};

using RecViewPtr = std::shared_ptr<RecView>;

}  // namespace orvo::library
