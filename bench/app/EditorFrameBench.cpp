// The synth editor's frame on the prepared main screen at scale 2, with small stand-in pages (a
// label on a page-sized view) under the page classes: a section press that shows a page for the
// first time (made through the registry, loaded, placed, its background read) with the render of
// what it dirtied, a press between two pages already made, and the editor's full redraw, at both
// idioms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/EditViewController.h"
#include "app/MainViewController.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/View.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "platform/ui/controls/Label.h"
#include "support/MainScreenFixture.h"

namespace {

using namespace orvo;
using app::EditSection;
using app::EditViewController;

constexpr float kScale = 2.0f;

class StandInPage : public app::BaseViewController {
public:
    explicit StandInPage(std::string name) : name_(std::move(name)) {}
    void loadView() override {
        auto v = std::make_shared<ui::View>(ui::isTablet() ? ui::Rect{0, 0, 496, 160} : ui::Rect{0, 0, 480, 200});
        auto label = std::make_shared<ui::Label>(ui::Rect{16, 16, 300, 24});
        label->setText(name_);
        label->setTextColor(ui::Color{1.0f, 1.0f, 1.0f, 1.0f});
        v->addSubview(label);
        setView(v);
    }

private:
    std::string name_;
};

void registerStandIns() {
    for (const app::EditPage& p : app::kEditPages) {
        const std::string name = p.className;
        ui::InterfaceRegistry::shared().registerController(
            name, [name]() -> std::shared_ptr<ui::ViewController> { return std::make_shared<StandInPage>(name); });
    }
}

// One prepared main screen per idiom (the idiom and the MIDI state are the process's), in a
// fresh folder under ORVO_HOME, kept for the benchmarks of that idiom.
struct Prepared {
    ui::Idiom idiom = ui::Idiom::Phone;
    std::string home;
    std::unique_ptr<test::PreparedMainScreen> screen;
    ~Prepared() {
        screen.reset();
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
};
std::unique_ptr<Prepared> gPrepared;

test::PreparedMainScreen* preparedScreen(benchmark::State& state, ui::Idiom idiom) {
    if (!gPrepared || gPrepared->idiom != idiom) {
        gPrepared.reset();
        auto p = std::make_unique<Prepared>();
        p->idiom = idiom;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orvo-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            state.SkipWithError("no temporary folder");
            return nullptr;
        }
        p->home = pattern;
        ::setenv("ORVO_HOME", p->home.c_str(), 1);
        p->screen = std::make_unique<test::PreparedMainScreen>(p->home, idiom, kScale);
        gPrepared = std::move(p);
        if (idiom == ui::Idiom::Phone) gPrepared->screen->main->showEditView(nullptr);
        gPrepared->screen->ui.backend.render(true);
    }
    if (!gPrepared->screen->error().empty()) {
        state.SkipWithError(gPrepared->screen->error().c_str());
        return nullptr;
    }
    return gPrepared->screen.get();
}

EditViewController* leftFrame(test::PreparedMainScreen& s) {
    return dynamic_cast<EditViewController*>(s.main->editViewController());
}

// New frames, whose pages are all still to be made: on a phone a new editor shown, on a tablet
// two new frames at the frames' places.
void freshFrames(test::PreparedMainScreen& s, ui::Idiom idiom) {
    app::MainViewController& main = *s.main;
    auto left = std::make_shared<EditViewController>();
    left->setMainViewController(&main);
    if (idiom == ui::Idiom::Phone) {
        main.showPerformView(nullptr);  // the main screen lets go of the editor it shows
        main.setEditViewController(left);
        main.showEditView(nullptr);
    } else {
        for (app::BaseViewController* old : {main.editViewController(), main.editViewController2()})
            if (old != nullptr && old->isViewLoaded()) old->view()->removeFromSuperview();
        auto right = std::make_shared<app::EditViewController2>();
        right->setMainViewController(&main);
        main.setEditViewController(left);
        main.setEditViewController2(right);
        main.view()->addSubview(left->view());
        left->view()->setFrame(app::MainViewController::kTabletEditorFrame);
        right->view()->setFrame(app::MainViewController::kTabletEditorFrame2);
    }
    s.ui.backend.render();
}

// A press of the filter section that shows its page(s) for the first time, and the render.
void BM_EditorFirstPagePress2x(benchmark::State& state, ui::Idiom idiom) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    for (auto _ : state) {
        state.PauseTiming();
        freshFrames(*s, idiom);
        state.ResumeTiming();
        leftFrame(*s)->showSection(EditSection::Filter);
        benchmark::DoNotOptimize(s->ui.backend.render());
    }
}

// Presses between two sections whose pages are made already, each with its render.
void BM_EditorPagePress2x(benchmark::State& state, ui::Idiom idiom) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    EditViewController* editor = leftFrame(*s);
    editor->showSection(EditSection::Filter);
    editor->showSection(EditSection::Osc);
    s->ui.backend.render();
    bool toFilter = true;
    for (auto _ : state) {
        editor->showSection(toFilter ? EditSection::Filter : EditSection::Osc);
        benchmark::DoNotOptimize(s->ui.backend.render());
        toFilter = !toFilter;
    }
}

void markEveryViewStale(ui::View& view) {
    view.setNeedsDisplay();
    for (const auto& sub : view.subviews()) markEveryViewStale(*sub);
}

// The window with the editor shown, every view drawing again.
void BM_EditorFullRedraw2x(benchmark::State& state, ui::Idiom idiom) {
    test::PreparedMainScreen* s = preparedScreen(state, idiom);
    if (s == nullptr) return;
    leftFrame(*s)->showSection(EditSection::Filter);
    for (auto _ : state) {
        markEveryViewStale(*s->main->view());
        s->ui.window.invalidateAll();
        benchmark::DoNotOptimize(s->ui.backend.render(true));
    }
}

BENCHMARK_CAPTURE(BM_EditorFirstPagePress2x, phone, ui::Idiom::Phone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorPagePress2x, phone, ui::Idiom::Phone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFullRedraw2x, phone, ui::Idiom::Phone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFirstPagePress2x, tablet, ui::Idiom::Tablet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorPagePress2x, tablet, ui::Idiom::Tablet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorFullRedraw2x, tablet, ui::Idiom::Tablet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerStandIns();
    benchmark::RunSpecifiedBenchmarks();
    gPrepared.reset();  // before the process's shared registries go
    benchmark::Shutdown();
    return 0;
}
