// A patch link handed over by a second start: from the spawn of the real orvosynth with the link
// to the patch applied in the running instance (target: under 200 ms). The running instance is
// this process: the application delegate launched on the headless backend with a real rack, and
// the instance socket of the benchmark's home, so the second process forwards and exits.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/OrvoSynthAppDelegate.h"
#include "app/ViewRegistration.h"
#include "engine/core/Base64Coding.h"
#include "host/audio/AudioManager.h"
#include "host/midi/MidiHandler.h"
#include "host/rack/AudioRack.h"
#include "library/LibraryRegistration.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/base/PercentEscape.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SingleInstance.h"
#include "platform/base/UserDefaults.h"
#include "platform/midi/FakeMidiService.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "support/BenchSupport.h"
#include "support/ChildProcess.h"

namespace {

using namespace orvo;
using Clock = std::chrono::steady_clock;

// Everything on this side runs on the one loop, which the application, the MIDI service and the
// instance socket share, so a link is handled only while this function turns that loop.
void BM_PatchLinkFromSecondStartApplied(benchmark::State& state) {
    test::BenchHome home;
    UserDefaults defaults(home.path() + "/settings.plist");
    UserDefaults::setShared(&defaults);
    RunLoop loop;
    AudioManager audio;
    AudioRack rack(AudioManager::getLock());
    ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
    app::registerAppBaseClasses(registry);
    app::registerAppControlsClasses(registry);
    app::registerKeyboardClasses(registry, rack, [&audio] { return audio.currentSampleTime(); });
    library::registerLibraryClasses(registry);
    app::AppDelegateOptions options;
    // The options keep plain pointers to locals of this function, so audio and rack are declared
    // before the delegate and outlive it.
    options.audio = &audio;
    options.rack = &rack;
    options.holdSeconds = 0.0;
    options.makeOutput = [] { return std::make_unique<NullAudioOutput>(256, NullPacing::Manual); };
    options.makeMidiService = [&loop] { return std::make_unique<FakeMidiService>(loop); };
    auto delegate = std::make_unique<app::OrvoSynthAppDelegate>(std::move(options));
    ui::ApplicationOptions appOptions;
    appOptions.idiom = ui::Idiom::Phone;
    ui::Application application(appOptions, std::make_unique<ui::HeadlessBackend>(1.0f), loop);
    if (!application.launch(*delegate)) return state.SkipWithError("the application did not launch");
    // The count of turns is bounded, so a start-up that never finishes ends in a skipped
    // benchmark.
    for (int i = 0; i < 4000 && !delegate->isStarted(); ++i) loop.runOnce(true);
    if (!delegate->isStarted()) return state.SkipWithError("start-up did not end");

    bool applied = false;
    SingleInstance instance;
    // The handler's result is both the reply to the caller and the flag the timed loop waits on; a
    // link that is refused leaves applied false and runs into the time limit.
    if (instance.claim(loop, [&](const std::string& url) { return applied = application.handleOpenURL(url); }) !=
        SingleInstance::ClaimResult::kOwner)
        return state.SkipWithError(("no instance socket: " + instance.error()).c_str());
    std::vector<std::string> links;
    // Two programs give two different links, sent in turn (n = 0 sends program 7, n = 1 program 8,
    // n = 2 program 7 again), so no iteration applies the patch that the one before it left.
    for (int32_t program : {7, 8})
        links.push_back("orvopro://x?name=Bench___patch=" +
                        percentEscape(compressStrToBase64(rack.getProgramCoding(program, 0)).value_or("")));

    size_t n = 0;
    for (auto _ : state) {
        applied = false;
        test::ChildProcess second;
        const Clock::time_point start = Clock::now();
        if (!second.start(ORVO_APP_BINARY, {links[n++ % links.size()]}))
            return state.SkipWithError("orvosynth did not start");
        const Clock::time_point until = start + std::chrono::seconds(10);
        // The timer does nothing itself: it wakes the waiting loop about every millisecond, so the
        // time limit is checked even when no link arrives.
        TimerPtr tick = loop.scheduleTimer(0.001, true, [](Timer&) {});
        while (!applied && Clock::now() < until) loop.runOnce(true);
        // Taken before the wait for the child, so the second process's exit is not part of the
        // measured time.
        const Clock::time_point end = Clock::now();
        tick->invalidate();
        if (!applied) return state.SkipWithError("the link was not applied");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The child is gone before the next one starts, so two senders never overlap.
        second.waitForExit(std::chrono::seconds(10));
    }
    // The socket goes first, since its handler refers to the application; the shared defaults are
    // cleared last, before the local object they point to is destroyed.
    instance.release();
    application.terminate();
    delegate.reset();
    MidiHandler::resetSharedStateForTests();
    UserDefaults::setShared(nullptr);
}
// The count is fixed because each iteration starts a process; 20 iterations send each of the two
// links ten times.
BENCHMARK(BM_PatchLinkFromSecondStartApplied)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
