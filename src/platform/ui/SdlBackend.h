// The SDL2 window backend: a resizable landscape window, HiDPI-aware, that shows the logical
// window letterboxed, turns SDL input into the application's, and sleeps until an event, a post
// or a timer is due.
//
// How it works: the loop waits in SDL_WaitEventTimeout up to the run loop's next timer. Posts
// from other threads signal the run loop's wake fd; a small bridge thread blocks on that fd and
// the run loop's watched descriptors and pushes an SDL user event, so a post or a ready
// descriptor wakes the wait at once (the watches' callbacks then run in the turn, on the main
// thread). Having reported ready descriptors the bridge leaves them out of its poll until the
// main thread has run a turn (else a descriptor still readable would spin it); a change of the
// watch set signals the wake fd, so the bridge polls the new set. Each turn runs the application's
// pending work, then renders the dirty region at the drawable's pixel size into a bitmap and
// uploads the changed rectangles to a streaming texture.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Backend.h"

namespace orvo::ui {

struct SdlWindowOptions {
    std::string title = "OrvoSynth";
    // Initial size in window coordinates; 0 picks the largest whole multiple of the logical
    // size that fits the display (at least the logical size).
    int width = 0;
    int height = 0;
};

struct SdlBackendState;

class SdlBackend final : public Backend {
public:
    explicit SdlBackend(SdlWindowOptions options = {});
    ~SdlBackend() override;

    bool open(Application& app) override;
    int run(Application& app) override;
    float deviceScale() const override;
    void setTextInputActive(bool active) override;
    void setIdleTimerDisabled(bool disabled) override;
    void requestRedraw() override;

private:
    SdlWindowOptions options_;
    std::unique_ptr<SdlBackendState> state_;
};

}  // namespace orvo::ui
