// The settings screen on the prepared main screen at scale 2: a switch between two of its pages
// with the redraw of what changed (target: under 50 ms), and the full redraw of the window while
// it shows (target: under 8 ms on the tablet), at both idioms.
#include <benchmark/benchmark.h>

#include "app/MainViewController.h"
#include "app/SettingsViewController.h"
#include "platform/ui/Idiom.h"
#include "support/BenchMainScreen.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"

namespace {

using namespace orvo;
using app::Screen;
using app::SettingsViewController;

constexpr float kScale = 2.0f;

test::BenchMainScreens* gScreens = nullptr;

// The prepared main screen of idiom with the settings screen shown, or null (skipped).
SettingsViewController* shownSettings(benchmark::State& state, ui::Idiom idiom, test::PreparedMainScreen*& s) {
    s = gScreens->get(state, idiom);
    if (s == nullptr) return nullptr;
    s->main->showScreen(Screen::Settings);
    auto* settings = dynamic_cast<SettingsViewController*>(s->main->screen(Screen::Settings));
    if (settings == nullptr) state.SkipWithError("the settings screen is not made");
    return settings;
}

// One switch per iteration, from page a to page b and back on the next, with the window's render
// of the dirty region. Both pages are made before the timing. repainted: the mean pixels redrawn
// per switch.
void BM_SettingsPageSwitch2x(benchmark::State& state, ui::Idiom idiom, int32_t a, int32_t b) {
    test::PreparedMainScreen* s = nullptr;
    SettingsViewController* settings = shownSettings(state, idiom, s);
    if (settings == nullptr) return;
    settings->menu(b);
    settings->menu(a);
    s->ui.backend.render();
    bool toB = true;
    double repainted = 0.0;
    for (auto _ : state) {
        settings->menu(toB ? b : a);
        for (const ui::Rect& r : s->ui.backend.render()) repainted += static_cast<double>(r.size.width) * r.size.height;
        toB = !toB;
    }
    state.counters["repainted"] = benchmark::Counter(repainted, benchmark::Counter::kAvgIterations);
    s->main->showMainView();
    s->ui.backend.render();
}

// The window redrawn while the settings screen shows page. Arg 0: the window as one dirty region,
// the views' kept pixels composited; 1: every view draws again first.
void BM_SettingsFullRedraw2x(benchmark::State& state, ui::Idiom idiom, int32_t page) {
    test::PreparedMainScreen* s = nullptr;
    SettingsViewController* settings = shownSettings(state, idiom, s);
    if (settings == nullptr) return;
    settings->menu(page);
    const bool redrawViews = state.range(0) != 0;
    for (auto _ : state) {
        if (redrawViews) test::markEveryViewStale(*s->main->view());
        s->ui.window.invalidateAll();
        benchmark::DoNotOptimize(s->ui.backend.render(true));
    }
    state.counters["pixels"] = static_cast<double>(s->ui.backend.frame().width()) * s->ui.backend.frame().height();
    s->main->showMainView();
}

constexpr int32_t kPitch = SettingsViewController::kPitchItem;
constexpr int32_t kMidi = SettingsViewController::kMidiItem;

BENCHMARK_CAPTURE(BM_SettingsPageSwitch2x, phone_pitch_midi, ui::Idiom::Phone, kPitch, kMidi)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SettingsFullRedraw2x, phone_midi, ui::Idiom::Phone, kMidi)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SettingsPageSwitch2x, tablet_pitch_midi, ui::Idiom::Tablet, kPitch, kMidi)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SettingsFullRedraw2x, tablet_pitch, ui::Idiom::Tablet, kPitch)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SettingsFullRedraw2x, tablet_midi, ui::Idiom::Tablet, kMidi)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return orvo::test::runMainScreenBenchmarks(argc, argv, gScreens, kScale); }
