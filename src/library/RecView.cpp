// The recorder's display.
#include "library/RecView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "app/DigiColor.h"
#include "host/seq/AudioSequencer.h"
#include "host/seq/SeqRecords.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Image.h"

namespace orvo::library {

namespace {

using app::DigiColor;

constexpr float kEmptyMin = std::numeric_limits<float>::max();     // a step that covers no frame
constexpr float kEmptyMax = std::numeric_limits<float>::lowest();
constexpr float kLineWidth = 2.0f;          // points; the play line
constexpr float kLoopAlpha = 0.35f;
constexpr float kBracketLine = 4.0f;        // points; the markers' strokes
constexpr float kBracketStub = 15.0f;       // points; the markers' vertical strokes
constexpr float kNoteHeight = 2.0f;         // points; a piano roll's bar
// The digital look's drop shadow as the display draws it in both idioms (y down: down-right).
constexpr ui::Size kShadowOffset{3.0f, 3.0f};
constexpr float kShadowBlur = 4.0f;

ui::ImagePtr drawnImage(ui::Size size, const std::function<void(ui::DrawContext&)>& draw) {
    // Never an empty bitmap: a view smaller than its inset still gets layers (unused).
    size.width = std::max(1.0f, size.width);
    size.height = std::max(1.0f, size.height);
    return ui::Image::drawn(size, ui::preferredImageScale(), draw);
}

// A bracket opening to the right ("[") or to the left ("]"): a stroke across the top and the
// bottom with a stub down / up at the outer side.
ui::ImagePtr bracketImage(float height, bool opensRight) {
    const ui::Size size{RecView::kMarkerWidth, height};
    return drawnImage(size, [size, opensRight](ui::DrawContext& ctx) {
        const float half = kBracketLine / 2.0f;
        const float outer = opensRight ? half : size.width - half;
        const float top = half;
        const float bottom = size.height - half;
        ctx.setStrokeColor(DigiColor::foregroundColor());
        ctx.setLineWidth(kBracketLine);
        ctx.beginPath();
        ctx.moveTo({0.0f, top});
        ctx.lineTo({size.width, top});
        ctx.moveTo({outer, top});
        ctx.lineTo({outer, std::min(bottom, top + kBracketStub)});
        ctx.moveTo({0.0f, bottom});
        ctx.lineTo({size.width, bottom});
        ctx.moveTo({outer, bottom});
        ctx.lineTo({outer, std::max(top, bottom - kBracketStub)});
        ctx.strokePath();
    });
}

// Frames as a view x: 0 frames per step has no positions (the callers check first).
float framesToX(int64_t frames, float framesPerStep) {
    return static_cast<float>(static_cast<double>(frames) / static_cast<double>(framesPerStep));
}

// A view x as frames, truncated; saturates instead of overflowing.
int64_t xToFrames(float x, float framesPerStep) {
    const double frames = static_cast<double>(x) * static_cast<double>(framesPerStep);
    if (!(frames > -9.2e18)) return frames != frames ? 0 : std::numeric_limits<int64_t>::min();
    if (frames >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(frames);
}

// v on the nearest edge between device pixels (px pixels per point).
float snap(float v, float px) { return std::round(v * px) / px; }

}  // namespace

RecView::RecView(const ui::Rect& frame) : DigiButton(frame) { awakeFromNib(); }

RecView::~RecView() = default;

void RecView::awakeFromNib() {
    DigiButton::setup();
    setDigiTitle(nullptr);
    // A view narrower than its inset has no steps.
    overviewDataLength_ = std::max(0, static_cast<int32_t>(bounds().size.width - inset()));
    overviewData_.assign(static_cast<size_t>(overviewDataLength_) * 2, 0.0f);
    overviewMin_ = 0.0f;
    overviewMax_ = 0.0f;
    framesPerOverviewStep_ = 0.0f;
    waveMode_ = true;
    seqPart_ = nullptr;
    linePos_ = -1;
    loopLeftDrag_ = loopRightDrag_ = false;
    buildLayers();
}

void RecView::awakeFromInterface() { awakeFromNib(); }

float RecView::drawingWidth() const { return std::max(0.0f, bounds().size.width - inset()); }
float RecView::drawingHeight() const { return std::max(0.0f, bounds().size.height - inset()); }
float RecView::middleY() const { return bounds().origin.y + drawingHeight() / 2.0f; }

bool RecView::hasPositions() const {
    return framesPerOverviewStep_ > 0.0f && std::isfinite(framesPerOverviewStep_);
}

// The play line, the progress bar and the loop region are one colour all over: a background
// colour paints what a stretched filled bitmap would, and composes faster. The markers' brackets
// are bitmaps drawn once.
void RecView::buildLayers() {
    for (const ui::LayerPtr& l : {recLayer_, linePosLayer_, loopLayer_, leftLoopLayer_, rightLoopLayer_})
        if (l) l->removeFromSuperlayer();
    const ui::Rect b = bounds();
    const float w = drawingWidth();
    const float h = drawingHeight();

    linePosLayer_ = ui::Layer::make();
    linePosLayer_->setFrame({b.origin.x, 0.0f, kLineWidth, h});
    linePosLayer_->setBackgroundColor(DigiColor::foregroundColor());

    recLayer_ = ui::Layer::make();
    recLayer_->setFrame({b.origin.x + kProgressInset, middleY() - kProgressHeight / 2.0f,
                         std::max(0.0f, w - 2.0f * kProgressInset), kProgressHeight});
    recLayer_->setBackgroundColor(DigiColor::shadowColor());

    loopLayer_ = ui::Layer::make();
    loopLayer_->setFrame({b.origin.x, 0.0f, w, h});
    loopLayer_->setBackgroundColor(DigiColor::foregroundColor().withAlpha(kLoopAlpha));

    leftLoopLayer_ = ui::Layer::make();
    leftLoopLayer_->setFrame({b.origin.x, 0.0f, kMarkerWidth, h});
    leftLoopLayer_->setContents(bracketImage(h, true));

    rightLoopLayer_ = ui::Layer::make();
    rightLoopLayer_->setFrame({b.origin.x + w - kMarkerWidth, 0.0f, kMarkerWidth, h});
    rightLoopLayer_->setContents(bracketImage(h, false));
}

void RecView::showLayer(const ui::LayerPtr& l) {
    if (!layer().hasSublayer(l.get())) layer().addSublayer(l);
}

bool RecView::loopShown() const { return layerPtr()->hasSublayer(loopLayer_.get()); }

bool RecView::recordProgressShown() const { return layerPtr()->hasSublayer(recLayer_.get()); }

// ---- the take

void RecView::setWaveData(const float* samples, int32_t channels, int64_t frames) {
    waveMode_ = true;
    const size_t n = static_cast<size_t>(overviewDataLength_);
    for (size_t i = 0; i < n; ++i) {
        overviewData_[2 * i] = kEmptyMin;
        overviewData_[2 * i + 1] = kEmptyMax;
    }
    overviewMin_ = kEmptyMin;
    overviewMax_ = kEmptyMax;
    if (samples == nullptr || channels <= 0 || frames <= 0 || n == 0) {
        // No frames, or no steps: nothing to show and no positions.
        framesPerOverviewStep_ = 0.0f;
    } else {
        const float step = static_cast<float>(frames) / static_cast<float>(n);
        framesPerOverviewStep_ = step;
        const size_t width = static_cast<size_t>(channels);
        int64_t covered = 0;  // frames before this one belong to earlier steps
        float s = 0.0f;
        // Step i covers the frames after the previous step's up to its start s (step 0 frame 0).
        for (size_t i = 0; s < static_cast<float>(frames) && i < n; ++i, s += step) {
            const int64_t last = std::min(static_cast<int64_t>(s), frames - 1);
            if (last < covered) continue;  // fewer frames than steps: an empty step
            const float* p = samples + static_cast<size_t>(covered) * width;
            const float* end = samples + static_cast<size_t>(last + 1) * width;
            float lo = kEmptyMin;
            float hi = kEmptyMax;
            // Every sample against both limits: a falling stretch keeps its true maximum.
            for (; p != end; ++p) {
                const float v = *p;
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            overviewData_[2 * i] = lo;
            overviewData_[2 * i + 1] = hi;
            overviewMin_ = std::min(overviewMin_, lo);
            overviewMax_ = std::max(overviewMax_, hi);
            covered = last + 1;
        }
    }
    if (recLayer_) recLayer_->removeFromSuperlayer();
    setNeedsDisplay();
}

void RecView::setSeqData(const SeqPart* part) {
    waveMode_ = false;
    seqPart_ = part;
    const SeqEvent* first = AudioSequencer::getFirstEvent(part);
    const SeqEvent* last = AudioSequencer::getLastEvent(part);
    if (first != nullptr && last != nullptr && overviewDataLength_ > 0) {
        const double tail = std::trunc(static_cast<double>(hostSampleRate_) * kTailSeconds);
        const double span = static_cast<double>(AudioSequencer::getEventSampleTime(last)) -
                            static_cast<double>(AudioSequencer::getEventSampleTime(first)) + 1.0 + tail;
        framesPerOverviewStep_ = static_cast<float>(span / overviewDataLength_);
    } else {
        // A part without events (or a view without steps) has no positions.
        framesPerOverviewStep_ = 0.0f;
    }
    if (recLayer_) recLayer_->removeFromSuperlayer();
    setNeedsDisplay();
}

void RecView::setRecordProgress(float value) {
    const float full = std::max(0.0f, drawingWidth() - 2.0f * kProgressInset);
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    ui::Rect f = recLayer_->frame();
    f.size.width = v * full;
    recLayer_->setFrame(f);
    if (!recordProgressShown()) {
        showLayer(recLayer_);
        // The outline of the bar is the view's own drawing.
        setNeedsDisplay();
    }
}

// ---- the play line and the loop region

void RecView::setLinePos(int64_t frames) {
    if (frames < 0 || !hasPositions()) {
        // -1 hides the line; so does a take without positions.
        linePos_ = -1;
        linePosLayer_->removeFromSuperlayer();
        return;
    }
    const float x = framesToX(frames, framesPerOverviewStep_);
    linePos_ = x < static_cast<float>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(x)
                                                                            : std::numeric_limits<int32_t>::max();
    ui::Rect f = linePosLayer_->frame();
    f.origin.x = bounds().origin.x + static_cast<float>(linePos_);
    linePosLayer_->setFrame(f);
    showLayer(linePosLayer_);
}

void RecView::showLoopMarkerLeftRight(int64_t left, int64_t right) {
    if (!hasPositions()) {
        hideLoopMarker();
        return;
    }
    const float x = bounds().origin.x + framesToX(left, framesPerOverviewStep_);
    loopLeftX_ = x;
    loopRightX_ = bounds().origin.x + framesToX(right, framesPerOverviewStep_);
    placeLoopLayers();
    showLayer(loopLayer_);
    showLayer(leftLoopLayer_);
    showLayer(rightLoopLayer_);
}

void RecView::placeLoopLayers() {
    ui::Rect region = loopLayer_->frame();
    region.origin.x = loopLeftX_;
    region.size.width = std::max(0.0f, loopRightX_ - loopLeftX_);
    loopLayer_->setFrame(region);
    ui::Rect l = leftLoopLayer_->frame();
    l.origin.x = loopLeftX_;
    leftLoopLayer_->setFrame(l);
    ui::Rect r = rightLoopLayer_->frame();
    r.origin.x = loopRightX_ - r.size.width;
    rightLoopLayer_->setFrame(r);
}

void RecView::hideLoopMarker() {
    loopLayer_->removeFromSuperlayer();
    leftLoopLayer_->removeFromSuperlayer();
    rightLoopLayer_->removeFromSuperlayer();
    loopLeftDrag_ = loopRightDrag_ = false;
}

// ---- touches

void RecView::startInteractionAt(ui::Point p) {
    loopLeftDrag_ = loopRightDrag_ = false;
    if (!loopShown()) return;
    const float dl = std::fabs(loopLeftX_ - p.x);
    const float dr = std::fabs(loopRightX_ - p.x);
    if (dl <= kMarkerGrabDistance && dl < dr) {
        loopLeftDrag_ = true;
    } else if (dr <= kMarkerGrabDistance && dl > dr) {
        loopRightDrag_ = true;
    }
}

void RecView::continueInteractionAt(ui::Point p) {
    if (!loopShown() || !std::isfinite(p.x)) return;
    const float left = bounds().origin.x;
    if (loopLeftDrag_) {
        loopLeftX_ = std::min(std::max(p.x, left), loopRightX_ - kMinLoopWidth);
    } else if (loopRightDrag_) {
        loopRightX_ = std::max(std::min(p.x, left + drawingWidth()), loopLeftX_ + kMinLoopWidth);
    } else {
        return;
    }
    placeLoopLayers();
    if (listener_ != nullptr)
        listener_->loopChangedLeftRight(xToFrames(loopLeftX_, framesPerOverviewStep_),
                                        xToFrames(loopRightX_, framesPerOverviewStep_));
}

void RecView::endInteractionAt(ui::Point p) {
    const bool dragged = loopLeftDrag_ || loopRightDrag_;
    loopLeftDrag_ = loopRightDrag_ = false;
    // A take without positions has nowhere to jump to.
    if (dragged || !hasPositions() || !std::isfinite(p.x) || listener_ == nullptr) return;
    listener_->positionAt(std::max<int64_t>(0, xToFrames(p.x, framesPerOverviewStep_)));
}

void RecView::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent&) {
    if (!touches.empty()) startInteractionAt(touches.front()->location(this));
}

void RecView::touchesMoved(const ui::TouchList& touches, const ui::TouchEvent&) {
    if (!touches.empty()) continueInteractionAt(touches.front()->location(this));
}

void RecView::touchesEnded(const ui::TouchList& touches, const ui::TouchEvent&) {
    if (!touches.empty()) endInteractionAt(touches.front()->location(this));
}

void RecView::touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent&) {
    if (!touches.empty()) endInteractionAt(touches.front()->location(this));
}

// ---- drawing

RecView::PianoRows RecView::pianoRows(int32_t low, int32_t high) {
    const int32_t span = high - low + 1;
    if (span > kMinRows - 1) return {span, high};
    // Fewer keys: kMinRows rows with the range in the middle.
    return {kMinRows, high + (kMinRows - 1 - (high - low)) / 2};
}

void RecView::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    DigiButton::draw(ctx, dirty);
    ctx.save();
    ctx.setShadow(kShadowOffset, kShadowBlur, DigiColor::shadowColor());
    ctx.setStrokeColor(DigiColor::foregroundColor());
    ctx.setFillColor(DigiColor::foregroundColor());
    ctx.setLineWidth(1.0f);
    if (recordProgressShown()) {
        ctx.strokeRect({bounds().origin.x + kProgressInset, middleY() - kProgressHeight / 2.0f,
                        std::max(0.0f, drawingWidth() - 2.0f * kProgressInset), kProgressHeight});
    } else if (waveMode_) {
        drawWave(ctx);
    } else {
        drawPianoRoll(ctx);
    }
    ctx.restore();
}

void RecView::drawWave(ui::DrawContext& ctx) const {
    // Lines one point wide as filled rectangles on whole pixels: the rasterizer then fills boxes
    // instead of scanning a thousand edges on every row (a full redraw in half the time).
    const float left = bounds().origin.x;
    const float mid = middleY();
    ctx.beginPath();
    ctx.addRect({left, mid - 0.5f, drawingWidth(), 1.0f});
    // A silent or empty take has no range: the middle line alone.
    const float range = std::max(overviewMax_, -overviewMin_);
    if (range > 0.0f && std::isfinite(range)) {
        const float scale = (drawingHeight() / 2.0f) / range;
        const float px = ctx.scale();
        for (int32_t i = 0; i < overviewDataLength_; ++i) {
            const float lo = overviewData_[2 * static_cast<size_t>(i)];
            const float hi = overviewData_[2 * static_cast<size_t>(i) + 1];
            if (lo > hi) continue;  // a step that covers no frame
            // Step i fills the point column from x to x + 1, from its maximum down to its minimum.
            const float top = snap(mid - scale * hi, px);
            ctx.addRect({left + static_cast<float>(i), top, 1.0f, snap(mid - scale * lo, px) - top});
        }
    }
    ctx.fillPath();
}

void RecView::drawPianoRoll(ui::DrawContext& ctx) const {
    const SeqEvent* first = AudioSequencer::getFirstEvent(seqPart_);
    if (first == nullptr || !hasPositions()) return;
    bool anyKey = false;
    int32_t low = 0;
    int32_t high = 0;
    for (const SeqEvent* e = first; e != nullptr; e = AudioSequencer::getNextEvent(e)) {
        if (!AudioSequencer::isKeyOnEvent(e)) continue;
        const int32_t key = AudioSequencer::getEventKeyNumber(e);
        low = anyKey ? std::min(low, key) : key;
        high = anyKey ? std::max(high, key) : key;
        anyKey = true;
    }
    // Controllers alone have no key range: no rows.
    if (!anyKey) return;
    const PianoRows rows = pianoRows(low, high);
    const float rowHeight = (drawingHeight() - 2.0f) / static_cast<float>(rows.rows);
    const int64_t t0 = AudioSequencer::getEventSampleTime(first);
    const float left = bounds().origin.x;
    const float top = bounds().origin.y;
    const float px = ctx.scale();
    bool any = false;
    ctx.beginPath();
    for (const SeqEvent* e = first; e != nullptr; e = AudioSequencer::getNextEvent(e)) {
        if (!AudioSequencer::isKeyOnEvent(e)) continue;
        const SeqEvent* off = AudioSequencer::getNextLinkedEvent(e);
        if (off == nullptr) continue;  // a key still held has no length yet
        const int64_t on = AudioSequencer::getEventSampleTime(e);
        const int64_t end = AudioSequencer::getEventSampleTime(off);
        const float x = left + framesToX(on - t0, framesPerOverviewStep_);
        const float w = framesToX(end - on + 1, framesPerOverviewStep_);
        const float y = top + rowHeight * static_cast<float>(rows.topKey - AudioSequencer::getEventKeyNumber(e));
        // On whole pixels, as the waveform; a note shorter than a pixel keeps one pixel.
        const float x0 = snap(x, px);
        const float y0 = snap(y, px);
        ctx.addRect({x0, y0, std::max(snap(x + w, px) - x0, 1.0f / px), kNoteHeight});
        any = true;
    }
    if (any) ctx.fillPath();
    ctx.beginPath();
}

}  // namespace orvo::library
