// The prepared main screen at scale 2: its full redraw in the start layout (target: under 8 ms
// on the tablet) and with other screens of the menu shown, and a switch between two screens of
// the menu with the redraw of what changed (target: under 50 ms), at both idioms. The screens are
// the application's own, made on first use (the settings screen's pages: bench/app/SettingsBench).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "app/MainViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/Idiom.h"
#include "support/BenchMainScreen.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"

namespace {

using namespace orvo;
using app::Screen;

constexpr float kScale = 2.0f;

using test::markEveryViewStale;

test::BenchMainScreens* gScreens = nullptr;

test::PreparedMainScreen* preparedScreen(benchmark::State& state, ui::Idiom idiom) {
    return gScreens->get(state, idiom);
}

// shown: the screen of the menu on show while the window is redrawn; none: the start layout.
// Arg 0: the window as one dirty region, the views' kept pixels composited; 1: every view draws
// again first (as after a change of scale, or on the first frame).
void BM_MainScreenFullRedraw2x(benchmark::State& state, ui::Idiom idiom, std::optional<Screen> shown) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    if (shown) s->main->showScreen(*shown);
    const bool redrawViews = state.range(0) != 0;
    for (auto _ : state) {
        if (redrawViews) markEveryViewStale(*s->main->view());
        s->ui.window.invalidateAll();
        benchmark::DoNotOptimize(s->ui.backend.render(true));
    }
    state.counters["pixels"] = static_cast<double>(s->ui.backend.frame().width()) * s->ui.backend.frame().height();
    if (shown) s->main->showMainView();
}

// One switch per iteration, from a to b and back on the next: showScreen, then the window's
// render of the dirty region. repainted: the mean pixels redrawn per switch.
void BM_MainScreenSwitch2x(benchmark::State& state, ui::Idiom idiom, Screen a, Screen b) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    s->main->showScreen(a);
    s->ui.backend.render();
    bool toB = true;
    double repainted = 0.0;
    for (auto _ : state) {
        s->main->showScreen(toB ? b : a);
        for (const ui::Rect& r : s->ui.backend.render()) repainted += static_cast<double>(r.size.width) * r.size.height;
        toB = !toB;
    }
    state.counters["repainted"] = benchmark::Counter(repainted, benchmark::Counter::kAvgIterations);
    s->main->showMainView();
    s->ui.backend.render();
}

BENCHMARK_CAPTURE(BM_MainScreenFullRedraw2x, phone, ui::Idiom::Phone, std::nullopt)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenFullRedraw2x, phone_sound, ui::Idiom::Phone, Screen::Sound)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenFullRedraw2x, phone_media, ui::Idiom::Phone, Screen::Media)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenSwitch2x, phone_perform_sound, ui::Idiom::Phone, Screen::Perform, Screen::Sound)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenSwitch2x, phone_perform_media, ui::Idiom::Phone, Screen::Perform, Screen::Media)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenFullRedraw2x, tablet, ui::Idiom::Tablet, std::nullopt)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenFullRedraw2x, tablet_media, ui::Idiom::Tablet, Screen::Media)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenSwitch2x, tablet_sound_settings, ui::Idiom::Tablet, Screen::Sound, Screen::Settings)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MainScreenSwitch2x, tablet_sound_media, ui::Idiom::Tablet, Screen::Sound, Screen::Media)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return orvo::test::runMainScreenBenchmarks(argc, argv, gScreens, kScale); }
