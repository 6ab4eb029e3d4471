// The prepared main screen of a benchmark process, and the process's main for such benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Idiom.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"

namespace orvo::test {

// One prepared main screen lives at a time (the idiom, the MIDI state and the registries are the
// process's). It is built once per idiom, in a folder of its own under the benchmark's home, and
// kept for the benchmarks of that idiom, which are registered together.
class BenchMainScreens {
public:
    // fill runs once on each new screen before its first full render (files for it to list).
    explicit BenchMainScreens(float scale, std::function<void(PreparedMainScreen&)> fill = nullptr)
        : scale_(scale), fill_(std::move(fill)) {}
    ~BenchMainScreens() { screen_.reset(); }  // before its folder and the shared registries go

    // The screen of idiom, or null with the benchmark skipped and the reason given.
    PreparedMainScreen* get(benchmark::State& state, ui::Idiom idiom) {
        if (home_.path().empty()) {
            state.SkipWithError("no temporary folder");
            return nullptr;
        }
        if (!screen_ || idiom_ != idiom) {
            screen_.reset();
            idiom_ = idiom;
            const std::string folder = home_.path() + "/" + std::string(ui::idiomName(idiom));
            screen_ = std::make_unique<PreparedMainScreen>(folder, idiom, scale_);
            if (screen_->error().empty()) {
                if (fill_) fill_(*screen_);
                screen_->ui.backend.render(true);  // fonts, images and caches warmed
            }
        }
        if (!screen_->error().empty()) {
            state.SkipWithError(screen_->error().c_str());
            return nullptr;
        }
        return screen_.get();
    }

private:
    BenchHome home_;
    float scale_;
    std::function<void(PreparedMainScreen&)> fill_;
    ui::Idiom idiom_ = ui::Idiom::Phone;
    std::unique_ptr<PreparedMainScreen> screen_;
};

// Runs the registered benchmarks with screens as the process's prepared main screens.
inline int runMainScreenBenchmarks(int argc, char** argv, BenchMainScreens*& screens, float scale,
                                   std::function<void(PreparedMainScreen&)> fill = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        BenchMainScreens kept(scale, std::move(fill));
        screens = &kept;
        benchmark::RunSpecifiedBenchmarks();
        screens = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvo::test
