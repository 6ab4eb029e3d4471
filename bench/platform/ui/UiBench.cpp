// Redraw cost of the control gallery: the whole tablet window at scale 2 (target: under 8 ms),
// and one button changing state.
#include <benchmark/benchmark.h>

#include "support/ControlGallery.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Window.h"

namespace {

using namespace orvo::ui;

// The gallery in a tablet window drawn offscreen at scale 2, drawn once (fonts, layouts and
// caches warmed).
struct TabletGallery {
    TabletGallery() : window((setInterfaceIdiom(Idiom::Tablet), Idiom::Tablet)), backend(2.0f) {
        backend.attach(window);
        gallery = orvo::test::ControlGallery::build(window, 2.0f);
        backend.render(true);
    }
    Window window;
    HeadlessBackend backend;
    orvo::test::ControlGallery gallery;
};

void BM_GalleryFullRedrawTablet2x(benchmark::State& state) {
    TabletGallery g;
    Window& window = g.window;
    HeadlessBackend& backend = g.backend;
    const bool all = state.range(0) != 0;
    for (auto _ : state) {
        window.invalidateAll();
        benchmark::DoNotOptimize(backend.render(all));
    }
    state.counters["pixels"] = static_cast<double>(backend.frame().width()) * backend.frame().height();
}
// Arg 0: the whole window as one dirty region; 1: the whole target, letterbox included.
BENCHMARK(BM_GalleryFullRedrawTablet2x)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GalleryButtonStateRedrawTablet2x(benchmark::State& state) {
    TabletGallery g;
    bool held = false;
    for (auto _ : state) {
        held = !held;
        g.gallery.roundedNormal->setHighlighted(held);
        benchmark::DoNotOptimize(g.backend.render());
    }
}
BENCHMARK(BM_GalleryButtonStateRedrawTablet2x)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
