// The patch-file list over 1,000 patch files on the prepared main screen at scale 2: its full
// redraw at the tablet idiom (target: under 8 ms), and the step from the sound page to the list
// (showITunesView: the folder read, sorted and laid out as 1,000 rows, then the redraw of what
// changed; target: under 50 ms) at both idioms.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/MainViewController.h"
#include "library/ITunesPatchViewController.h"
#include "platform/ui/Idiom.h"
#include "support/BenchMainScreen.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"

namespace {

using namespace orvo;
using app::Screen;

constexpr float kScale = 2.0f;
constexpr int kPatchFiles = 1000;

test::BenchMainScreens* gScreens = nullptr;

// kPatchFiles patch files in the media folder, named like a desktop's export: a title and a
// number, some sharing their start.
void fillMediaFolder(test::PreparedMainScreen& screen) {
    const std::string media = screen.main->mediaDir();
    for (int i = 0; i < kPatchFiles; ++i)
        std::ofstream(media + "/Sound " + std::to_string(i % 97) + " take " + std::to_string(i) + ".orvopro")
            << "eJxLTEoGAAJNAScA";
}

test::PreparedMainScreen* preparedScreen(benchmark::State& state, ui::Idiom idiom) {
    return gScreens->get(state, idiom);
}

// The list's screen redrawn whole: its area as the dirty region, composited from the views' kept
// pixels (arg 0), or with every view of the screen drawing again first (arg 1).
void BM_PatchListFullRedraw1000_2x(benchmark::State& state, ui::Idiom idiom) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    s->main->showITunesView(nullptr);
    app::BaseViewController* list = s->main->screen(Screen::ITunes);
    if (list == nullptr) {
        state.SkipWithError("the patch list is not registered");
        return;
    }
    s->ui.backend.render(true);
    ui::View& screen = *list->view();
    const bool redrawViews = state.range(0) != 0;
    double repainted = 0.0;
    for (auto _ : state) {
        if (redrawViews)
            test::markEveryViewStale(screen);
        else
            screen.setNeedsDisplay();
        for (const ui::Rect& r : s->ui.backend.render()) repainted += static_cast<double>(r.size.width) * r.size.height;
    }
    state.counters["repainted"] = benchmark::Counter(repainted, benchmark::Counter::kAvgIterations);
    s->main->showMainView();
}

// One step per iteration: from the sound page (shown and drawn outside the timing) to the patch
// list, with the render of what that dirtied.
void BM_SoundPageToPatchList1000_2x(benchmark::State& state, ui::Idiom idiom) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    double repainted = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        s->main->showSoundView(nullptr);
        s->ui.backend.render();
        state.ResumeTiming();
        s->main->showITunesView(nullptr);
        for (const ui::Rect& r : s->ui.backend.render()) repainted += static_cast<double>(r.size.width) * r.size.height;
    }
    state.counters["repainted"] = benchmark::Counter(repainted, benchmark::Counter::kAvgIterations);
    s->main->showMainView();
}

// The list read again alone (what every refresh of the screen does): 1,000 entries listed,
// sorted and laid out as rows.
void BM_PatchListLoad1000(benchmark::State& state, ui::Idiom idiom) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    s->main->showITunesView(nullptr);
    auto* list = dynamic_cast<library::ITunesPatchViewController*>(s->main->screen(Screen::ITunes));
    if (list == nullptr) {
        state.SkipWithError("the patch list is not registered");
        return;
    }
    for (auto _ : state) list->loadFileList();
    state.counters["rows"] = static_cast<double>(list->fileList().size());
    s->main->showMainView();
}

BENCHMARK_CAPTURE(BM_PatchListLoad1000, tablet, ui::Idiom::Tablet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatchListFullRedraw1000_2x, tablet, ui::Idiom::Tablet)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundPageToPatchList1000_2x, tablet, ui::Idiom::Tablet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundPageToPatchList1000_2x, phone, ui::Idiom::Phone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvo::test::runMainScreenBenchmarks(argc, argv, gScreens, kScale, fillMediaFolder);
}
