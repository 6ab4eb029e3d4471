// The recorder's display.
#include "library/RecView.h"

namespace orvo::library {

RecView::RecView(const ui::Rect& frame) : DigiButton(frame) {}
RecView::~RecView() = default;

void RecView::awakeFromNib() { DigiButton::awakeFromInterface(); }
void RecView::awakeFromInterface() { awakeFromNib(); }
void RecView::setWaveData(const float*, int32_t, int64_t) {}
void RecView::setSeqData(const SeqPart*) {}
void RecView::setRecordProgress(float) {}
void RecView::setLinePos(int64_t) {}
void RecView::showLoopMarkerLeftRight(int64_t, int64_t) {}
void RecView::hideLoopMarker() {}
void RecView::startInteractionAt(ui::Point) {}
void RecView::continueInteractionAt(ui::Point) {}
void RecView::endInteractionAt(ui::Point) {}
bool RecView::loopShown() const { return false; }
bool RecView::recordProgressShown() const { return false; }
RecView::PianoRows RecView::pianoRows(int32_t, int32_t) { return {}; }
void RecView::draw(ui::DrawContext& ctx, const ui::Rect& dirty) { DigiButton::draw(ctx, dirty); }
void RecView::touchesBegan(const ui::TouchList&, const ui::TouchEvent&) {}
void RecView::touchesMoved(const ui::TouchList&, const ui::TouchEvent&) {}
void RecView::touchesEnded(const ui::TouchList&, const ui::TouchEvent&) {}
void RecView::touchesCancelled(const ui::TouchList&, const ui::TouchEvent&) {}

}  // namespace orvo::library
