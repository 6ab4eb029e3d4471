// The sound page on the prepared main screen at the tablet idiom and scale 2: its full redraw
// (every view of the page draws again and the window composes its place; target: under 8 ms),
// and a bank step of the user selector with the redraw of what it changed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/DigiSelect.h"
#include "app/MainViewController.h"
#include "library/SoundViewController.h"
#include "platform/ui/Idiom.h"
#include "support/MainScreenFixture.h"

namespace {

using namespace orvo;

constexpr float kScale = 2.0f;

// The main screen's folder (ORVO_HOME, so that nothing reaches the user's folders), removed at
// the end, and the prepared main screen in it showing the sound page.
struct SoundPageRig {
    SoundPageRig() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orvo-sound-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        home = pattern;
        ::setenv("ORVO_HOME", home.c_str(), 1);
        screen = std::make_unique<test::PreparedMainScreen>(home, ui::Idiom::Tablet, kScale);
        if (!screen->error().empty()) return;
        screen->main->showSoundView(nullptr);
        page = dynamic_cast<library::SoundViewController*>(screen->main->screen(app::Screen::Sound));
        screen->ui.backend.render(true);  // fonts, images and caches warmed
    }
    ~SoundPageRig() {
        screen.reset();
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    std::string home;
    std::unique_ptr<test::PreparedMainScreen> screen;
    library::SoundViewController* page = nullptr;
};

SoundPageRig* gRig = nullptr;

library::SoundViewController* soundPage(benchmark::State& state) {
    if (gRig == nullptr || gRig->page == nullptr) {
        state.SkipWithError(gRig != nullptr && gRig->screen ? "the sound page is not shown" : "no main screen");
        return nullptr;
    }
    return gRig->page;
}

void markStale(ui::View& view) {
    view.setNeedsDisplay();
    for (const auto& sub : view.subviews()) markStale(*sub);
}

void BM_SoundPageFullRedraw2x(benchmark::State& state) {
    library::SoundViewController* page = soundPage(state);
    if (page == nullptr) return;
    ui::View& v = *page->view();
    const ui::Rect place = v.convertRectToView(v.bounds(), nullptr);
    for (auto _ : state) {
        markStale(v);
        gRig->screen->ui.window.invalidate(place);
        benchmark::DoNotOptimize(gRig->screen->ui.backend.render());
    }
}

// One step of the user bank selector per iteration (the twelve titles change), then the render.
void BM_SoundPageBankStep2x(benchmark::State& state) {
    library::SoundViewController* page = soundPage(state);
    if (page == nullptr) return;
    app::DigiSelect* user = page->userBankSelect();
    for (auto _ : state) {
        user->incAction();
        user->incActionEnd();
        benchmark::DoNotOptimize(gRig->screen->ui.backend.render());
    }
}

BENCHMARK(BM_SoundPageFullRedraw2x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundPageBankStep2x)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        SoundPageRig rig;
        gRig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        gRig = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
