// The CPU-load meter.
#include "app/LoadView.h"

#include <sys/resource.h>

#include "platform/base/OrvoLog.h"
#include "platform/ui/DrawContext.h"

namespace orvo::app {

namespace {
// Measures how much CPU time the process used per unit of wall time and paints the smoothed result
// as a bar. startMonitoring stores the first pair of clock readings, and each updateInfo compares
// new readings with the stored pair and then replaces it. Starting must therefore come before the
// first update, or the interval would run from zero.
constexpr double kMicrosPerSecond = 1000000.0;

double seconds(OrvoTimeval t) { return t.seconds + t.microseconds / kMicrosPerSecond; }

OrvoTimeval fromTimeval(const timeval& t) {
    return OrvoTimeval{static_cast<int32_t>(t.tv_sec), static_cast<int32_t>(t.tv_usec)};
}
}  // namespace

LoadView::LoadView(const ui::Rect& frame) : KVTView(frame), wall_(OrvoTimevalNow), cpu_(processCpuTime) {}

LoadView::~LoadView() {
    // The timer's action captures this, so it must not fire after the view is gone.
    if (infoTimer_) infoTimer_->invalidate();
}

OrvoTimeval LoadView::processCpuTime() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return OrvoTimeval{0, 0};
    return OrvoTimevalAdd(fromTimeval(usage.ru_utime), fromTimeval(usage.ru_stime));
}

void LoadView::setTimeSources(TimeSource wall, TimeSource cpu) {
    // An empty source restores the real clock.
    wall_ = wall ? std::move(wall) : TimeSource(OrvoTimevalNow);
    cpu_ = cpu ? std::move(cpu) : TimeSource(processCpuTime);
}

void LoadView::startMonitoring() {
    time_ = wall_();
    ptime_ = cpu_();
    pct_ = 0.0;
    filt_ = 0.0;
}

void LoadView::startMonitoring(RunLoop& loop, double interval) {
    startMonitoring();
    // Starting again replaces the running timer, so readings are not taken twice per interval.
    if (infoTimer_) infoTimer_->invalidate();
    infoTimer_ = loop.scheduleTimer(interval, true, [this](Timer&) { updateInfo(); });
}

void LoadView::stopMonitoring() {
    if (infoTimer_) {
        infoTimer_->invalidate();
        infoTimer_.reset();
    }
    pct_ = 0.0;
    filt_ = 0.0;
}

void LoadView::updateInfo() {
    const OrvoTimeval now = wall_();
    const OrvoTimeval pnow = cpu_();
    const double wall = seconds(OrvoTimevalDiff(time_, now));
    const double cpu = seconds(OrvoTimevalDiff(ptime_, pnow));
    // Two readings within the clock's resolution (or a clock stepped back) give no share.
    pct_ = wall > 0.0 ? cpu / wall : 0.0;
    // A steady load of 0.5 from rest gives 0.1, then 0.18, then 0.244, closing a fifth of the gap
    // each time.
    filt_ = kFilterNew * pct_ + (1.0 - kFilterNew) * filt_;
    OrvoLog("Load %.3f %.3f", pct_, filt_);
    time_ = now;
    ptime_ = pnow;
    setNeedsDisplay();
}

void LoadView::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    const ui::Rect b = bounds();
    ctx.setFillColor(ui::Color{0.0f, 0.0f, 0.0f, 1.0f});
    ctx.fillRect(b);
    // Several busy threads can use more CPU time than wall time passes, so the share can exceed 1.
    double share = filt_ < 0.0 ? 0.0 : (filt_ > 1.0 ? 1.0 : filt_);
    const float h = static_cast<float>(b.size.height * share);
    ctx.setFillColor(ui::Color{0.0f, 0.0f, 1.0f, 1.0f});
    // The bar grows from the bottom: at height 40 and share 0.25 it is 10 high and starts 30 below
    // the top.
    ctx.fillRect(ui::Rect{b.origin.x, b.origin.y + b.size.height - h, b.size.width, h});
}

}  // namespace orvo::app
