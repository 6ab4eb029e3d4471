// The recorder's display at the tablet idiom and scale 2 on the offscreen backend: the overview
// of a 120 s stereo take (5,292,000 frames; target: under 20 ms); a play-line step and a marker
// drag over that take and over a piano roll of 10,000 events, each with its repaint (target:
// under 1 ms, the content not drawn again: counter content_draws stays 0); the full redraw of
// that piano roll (target: under 8 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "library/RecView.h"
#include "platform/ui/Image.h"
#include "support/TakeBuilders.h"
#include "support/UiControlsTestSupport.h"

namespace {

using namespace orvo;

// Times the recorder display alone in an offscreen window, without the main screen. Each benchmark
// builds its own Screen, which outside the timing loads a wave or a piano roll, sets the markers
// and the line, renders once and then zeroes the draw count. The timed loops then change one thing
// and render, except the overview one, which only hands over the samples. The draw count left at
// the end shows whether a step made the view draw its content again.
constexpr float kScale = 2.0f;
constexpr int64_t kTakeFrames = 120 * 44100;
constexpr int kEvents = 10000;  // 5,000 notes
const ui::Rect kFrame{12.0f, 100.0f, 1000.0f, 260.0f};

// Counts the calls to draw and passes each on unchanged, so the measured cost stays that of
// RecView.
class CountingRecView : public library::RecView {
public:
    using RecView::RecView;
    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override {
        ++draws;
        RecView::draw(ctx, dirty);
    }
    int draws = 0;
};

const std::vector<float>& take() {
    // Built on the first call and kept until exit, so the pointer given to a view outlives every
    // Screen. The slow factor swings between 0.1 and 0.9, which keeps samples within that range of
    // full scale.
    static const std::vector<float> samples = test::interleaved(kTakeFrames, 2, [](int64_t f, int32_t c) {
        const float t = static_cast<float>(f) / 44100.0f;
        return std::sin(t * (c == 0 ? 1382.3f : 2764.6f)) * (0.5f + 0.4f * std::sin(t * 0.7f));
    });
    return samples;
}

// 5,000 notes over two minutes, in chords walking up and down three octaves.
void fillPianoRoll(test::PartBuilder& part) {
    for (int i = 0; i < kEvents / 2; ++i) {
        const int64_t on = static_cast<int64_t>(i / 4) * 4410;
        // Integer division gives four notes one start. Notes 0 to 3 get keys 48, 55, 62 and 69;
        // note 5, in the next chord, gets 48 + 40 % 36 = 52.
        const int32_t key = 48 + (i * 7 + (i / 4) * 5) % 36;
        // Lengths cycle through 3000, 5000 and 7000 frames; the longer two overlap the next chord,
        // 4410 frames on.
        part.note(key, on, on + 3000 + (i % 3) * 2000);
    }
}

// The window with the display, drawn once.
struct Screen {
    Screen() : ui(ui::Idiom::Tablet, kScale) {
        ui::setPreferredImageScale(kScale);
        view = std::make_shared<CountingRecView>(kFrame);
        ui.add(view);
    }
    // The image scale is global, so it goes back to 1 for whatever runs next.
    ~Screen() { ui::setPreferredImageScale(1.0f); }
    void showWave() {
        view->setWaveData(take().data(), 2, kTakeFrames);
        finish();
    }
    void showPianoRoll() {
        fillPianoRoll(part);
        view->setSeqData(&part.part);
        finish();
    }
    void finish() {
        view->showLoopMarkerLeftRight(0, 60 * 44100);
        view->setLinePos(0);
        ui.backend.render(true);
        // Zeroed after the render, or the first draw would count as one of the measured steps.
        view->draws = 0;
    }

    test::UiHarness ui;
    // Declared before the view, so it is destroyed after the view that was given its address.
    test::PartBuilder part;
    std::shared_ptr<CountingRecView> view;
};

void BM_WaveOverview120s(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        s.view->setWaveData(take().data(), 2, kTakeFrames);
        benchmark::DoNotOptimize(s.view->overviewMax());
    }
    state.counters["steps"] = s.view->overviewDataLength();
}
BENCHMARK(BM_WaveOverview120s)->Unit(benchmark::kMillisecond);

void playLineSteps(benchmark::State& state, Screen& s) {
    int64_t f = 0;
    const int64_t step = static_cast<int64_t>(s.view->framesPerOverviewStep() * 3.0f);
    for (auto _ : state) {
        // Wraps at 60 s, where finish() put the right loop marker.
        f = (f + step) % (60 * 44100);
        s.view->setLinePos(f);
        benchmark::DoNotOptimize(s.ui.backend.render());
    }
    state.counters["content_draws"] = s.view->draws;
}

void markerDrag(benchmark::State& state, Screen& s) {
    const ui::Point origin = kFrame.origin;
    // Depends on finish() having placed the marker. The value is in the view's coordinates, hence
    // the origin added for each touch.
    const float right = s.view->loopRightX();
    s.ui.down({origin.x + right - 2.0f, origin.y + 50.0f});
    float x = right;
    for (auto _ : state) {
        // Moves 7 points a step and jumps back to 300 once past 900, so x never exceeds 907 and
        // stays inside the 1000-point width.
        x = x > 900.0f ? 300.0f : x + 7.0f;
        s.ui.move({origin.x + x, origin.y + 50.0f});
        benchmark::DoNotOptimize(s.ui.backend.render());
    }
    s.ui.up({origin.x + x, origin.y + 50.0f});
    state.counters["content_draws"] = s.view->draws;
}

void BM_PlayLineStepWave(benchmark::State& state) {
    Screen s;
    s.showWave();
    playLineSteps(state, s);
}
BENCHMARK(BM_PlayLineStepWave)->Unit(benchmark::kMicrosecond);

void BM_MarkerDragWave(benchmark::State& state) {
    Screen s;
    s.showWave();
    markerDrag(state, s);
}
BENCHMARK(BM_MarkerDragWave)->Unit(benchmark::kMicrosecond);

void BM_PlayLineStepPianoRoll10000(benchmark::State& state) {
    Screen s;
    s.showPianoRoll();
    playLineSteps(state, s);
}
BENCHMARK(BM_PlayLineStepPianoRoll10000)->Unit(benchmark::kMicrosecond);

void BM_MarkerDragPianoRoll10000(benchmark::State& state) {
    Screen s;
    s.showPianoRoll();
    markerDrag(state, s);
}
BENCHMARK(BM_MarkerDragPianoRoll10000)->Unit(benchmark::kMicrosecond);

void BM_PianoRollRedraw10000(benchmark::State& state) {
    Screen s;
    s.showPianoRoll();
    for (auto _ : state) {
        s.view->setNeedsDisplay();
        benchmark::DoNotOptimize(s.ui.backend.render());
    }
    // Averaged over the iterations, unlike the plain total of the step benchmarks, since here a
    // draw is expected each time.
    state.counters["content_draws_per_iteration"] =
        benchmark::Counter(s.view->draws, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PianoRollRedraw10000)->Unit(benchmark::kMillisecond);

void BM_WaveRedraw120s(benchmark::State& state) {
    Screen s;
    s.showWave();
    for (auto _ : state) {
        s.view->setNeedsDisplay();
        benchmark::DoNotOptimize(s.ui.backend.render());
    }
}
BENCHMARK(BM_WaveRedraw120s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
