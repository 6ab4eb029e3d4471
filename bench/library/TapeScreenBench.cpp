// The recorder screen at the tablet idiom and scale 2 with a 120 s stereo take shown: its full
// redraw, every view of the screen drawn again (target: under 8 ms), and a switch between the
// tape and the click panel with the redraw of what changed (target: under 50 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/MainViewController.h"
#include "library/RecView.h"
#include "library/TapeSubviewController.h"
#include "library/TapeViewController.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/View.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"

namespace {

using namespace orvo;

constexpr float kScale = 2.0f;
constexpr int64_t kTakeFrames = 120 * 44100;  // 5,292,000 frames

using test::BenchHome;

// The prepared main screen with the recorder shown and a 120 s take in its display, made once.
struct TapeScreen {
    BenchHome home;
    std::unique_ptr<test::PreparedMainScreen> screen;
    library::TapeViewController* tape = nullptr;
    std::vector<float> take;
    std::string error;

    TapeScreen() {
        if (home.path().empty()) {
            error = "no temporary folder";
            return;
        }
        screen = std::make_unique<test::PreparedMainScreen>(home.path(), ui::Idiom::Tablet, kScale);
        if (!screen->error().empty()) {
            error = screen->error();
            return;
        }
        screen->main->showScreen(app::Screen::Tape);
        tape = dynamic_cast<library::TapeViewController*>(screen->main->screen(app::Screen::Tape));
        if (tape == nullptr || tape->tapeSubviewController() == nullptr) {
            error = "the recorder screen is not made";
            return;
        }
        // A decaying tone with a little noise in both channels.
        take.resize(static_cast<size_t>(kTakeFrames) * 2);
        uint32_t noise = 1;
        for (int64_t f = 0; f < kTakeFrames; ++f) {
            noise = noise * 1664525u + 1013904223u;
            const float env = std::exp(-static_cast<float>(f % 88200) / 30000.0f);
            const float s = env * std::sin(static_cast<float>(f) * 0.0627f) + 0.02f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
            take[static_cast<size_t>(2 * f)] = s;
            take[static_cast<size_t>(2 * f + 1)] = 0.8f * s;
        }
        tape->tapeSubviewController()->recView()->setWaveData(take.data(), 2, kTakeFrames);
        screen->ui.backend.render(true);
    }
};

TapeScreen* tapeScreen(benchmark::State& state) {
    static TapeScreen s;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return nullptr;
    }
    return &s;
}

void markEveryViewStale(ui::View& view) {
    view.setNeedsDisplay();
    for (const auto& sub : view.subviews()) markEveryViewStale(*sub);
}

// Every view of the recorder screen draws again and its area of the window is composited.
void BM_TapeScreenFullRedraw2x(benchmark::State& state) {
    TapeScreen* s = tapeScreen(state);
    if (s == nullptr) return;
    s->tape->showTapeSubview();
    s->screen->ui.backend.render();
    double repainted = 0.0;
    for (auto _ : state) {
        markEveryViewStale(*s->tape->view());
        for (const ui::Rect& r : s->screen->ui.backend.render()) repainted += static_cast<double>(r.size.width) * r.size.height;
    }
    state.counters["repainted"] = benchmark::Counter(repainted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TapeScreenFullRedraw2x)->Unit(benchmark::kMillisecond);

// One switch per iteration, to the click panel and back on the next, with the redraw.
void BM_TapePanelSwitch2x(benchmark::State& state) {
    TapeScreen* s = tapeScreen(state);
    if (s == nullptr) return;
    s->tape->showTapeSubview();
    s->screen->ui.backend.render();
    bool toClick = true;
    for (auto _ : state) {
        if (toClick)
            s->tape->showClickSubview();
        else
            s->tape->showTapeSubview();
        benchmark::DoNotOptimize(s->screen->ui.backend.render());
        toClick = !toClick;
    }
    s->tape->showTapeSubview();
}
BENCHMARK(BM_TapePanelSwitch2x)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
