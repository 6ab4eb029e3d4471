// A CPU-load meter: process CPU time over wall time, smoothed, drawn as a blue share of a black box.
#pragma once

#include <functional>

#include "app/KVTView.h"
#include "platform/base/OrvoTimeval.h"
#include "platform/base/RunLoop.h"

namespace orvo::app {

class LoadView : public KVTView {
public:
    using TimeSource = std::function<OrvoTimeval()>;
    static constexpr double kFilterNew = 0.2;  // weight of a new reading in filt

    explicit LoadView(const ui::Rect& frame);
    ~LoadView() override;

    // Replaces the wall-clock and process CPU time sources (tests).
    void setTimeSources(TimeSource wall, TimeSource cpu);
    // Takes the start times; pct and filt go to 0.
    void startMonitoring();
    // Also takes readings every interval seconds on loop.
    void startMonitoring(RunLoop& loop, double interval);
    // Stops the timer, if any; pct and filt go to 0.
    void stopMonitoring();
    // One reading (the timer's action): pct = CPU / wall time since the last, filtered into filt.
    void updateInfo();

    double pct() const { return pct_; }
    double filt() const { return filt_; }

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;

    // The process's CPU time, user plus system.
    static OrvoTimeval processCpuTime();

private:
    TimeSource wall_;
    TimeSource cpu_;
    OrvoTimeval time_{0, 0};
    OrvoTimeval ptime_{0, 0};
    TimerPtr infoTimer_;
    double pct_ = 0.0;
    double filt_ = 0.0;
};

}  // namespace orvo::app
