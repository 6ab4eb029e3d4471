// A row list of 1,000 rows in a scroll view at scale 2, at both idioms: its re-lay (updateList,
// which builds 3,000 row views; target: under 50 ms) and the redraw after a scroll of one row
// (target: under 8 ms), on the offscreen backend.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ListView.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/controls/ScrollView.h"
#include "support/UiControlsTestSupport.h"

namespace {

using namespace orvo;

constexpr float kScale = 2.0f;
constexpr int kRows = 1000;

// Rows shaped like the media library's: a take's name, its length and its format.
std::vector<app::ListItemPtr> mediaRows() {
    std::vector<app::ListItemPtr> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(std::make_shared<app::ListItem>("Recording " + std::to_string(i + 1) + " live take",
                                                       std::to_string(i % 10) + ":" + std::to_string(10 + i % 50),
                                                       "WAV 44.1 kHz"));
    }
    return rows;
}

// The window of the idiom with a scroll view over the digital panel holding the list, laid out
// and drawn once (fonts and caches warmed).
struct ListScreen {
    explicit ListScreen(ui::Idiom idiom) : screen(idiom, kScale) {
        const ui::Size size = screen.window.size();
        scroll = screen.add(std::make_shared<ui::ScrollView>(ui::Rect(12, 52, size.width - 24, 176)));
        list = std::make_shared<app::ListView>(ui::Rect(0, 0, scroll->bounds().width(), 10));
        scroll->addSubview(list);
        list->setList(mediaRows());
        list->updateList();
        scroll->setContentSize(list->frame().size);
        screen.backend.render(true);
    }

    test::UiHarness screen;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<app::ListView> list;
};

void BM_ListUpdate1000(benchmark::State& state, ui::Idiom idiom) {
    ListScreen s(idiom);
    for (auto _ : state) {
        s.list->updateList();
        benchmark::DoNotOptimize(s.list->subviews().size());
    }
    state.counters["views"] = static_cast<double>(s.list->subviews().size());
}

// Each iteration scrolls one row further (back to the top at the end) and renders what that
// dirtied: the scroll view's area, rows coming into sight drawing for the first time.
void BM_ListScrolledRedraw1000_2x(benchmark::State& state, ui::Idiom idiom) {
    ListScreen s(idiom);
    const float maxY = s.scroll->maxContentOffset().y;
    float y = 0.0f;
    double repainted = 0.0;
    for (auto _ : state) {
        y = y + app::ListView::kRowHeight > maxY ? 0.0f : y + app::ListView::kRowHeight;
        s.scroll->setContentOffset(ui::Point{0.0f, y});
        for (const ui::Rect& r : s.screen.backend.render())
            repainted += static_cast<double>(r.size.width) * r.size.height;
    }
    state.counters["repainted"] = benchmark::Counter(repainted, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_ListUpdate1000, phone, ui::Idiom::Phone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListUpdate1000, tablet, ui::Idiom::Tablet)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListScrolledRedraw1000_2x, phone, ui::Idiom::Phone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListScrolledRedraw1000_2x, tablet, ui::Idiom::Tablet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
