// The SDL2 window backend: window, HiDPI letterboxed rendering, input, and the sleeping loop.
#include "platform/ui/SdlBackend.h"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/base/OrvoLog.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopWaiter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/SdlEventTranslator.h"
#include "platform/ui/Window.h"

namespace orvo::ui {

struct SdlBackendState {
    Application* app = nullptr;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Bitmap frame;
    std::unique_ptr<SdlEventTranslator> translator;
    Uint32 wakeEventType = 0;
    bool sdlStarted = false;
    bool needsFullRender = true;

    // The bridge: a thread that turns signals of the run loop's eventfd, and its watched
    // descriptors becoming ready, into SDL events. rearmFd tells it that the main thread has run
    // a turn since it last reported descriptors (watchesReported), so it may poll them again.
    std::thread bridge;
    int stopFd = -1;
    int rearmFd = -1;
    std::atomic<bool> watchesReported{false};

    ~SdlBackendState() {
        if (bridge.joinable()) {
            signalEventFd(stopFd);
            bridge.join();
        }
        if (stopFd >= 0) ::close(stopFd);
        if (rearmFd >= 0) ::close(rearmFd);
        if (texture != nullptr) SDL_DestroyTexture(texture);
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        if (sdlStarted) SDL_Quit();
    }

    void updateGeometry() {
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        if (SDL_GetRendererOutputSize(renderer, &pw, &ph) != 0) pw = ww, ph = wh;
        translator->setWindowGeometry(ww, wh, pw, ph);
        if (frame.width() != pw || frame.height() != ph || texture == nullptr) {
            if (texture != nullptr) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, std::max(1, pw), std::max(1, ph));
            if (texture == nullptr) OrvoLog("SdlBackend: no texture of %d x %d: %s", pw, ph, SDL_GetError());
            frame = Bitmap(std::max(1, pw), std::max(1, ph));
            needsFullRender = true;
        }
    }

    void render() {
        Window& w = app->window();
        if (!needsFullRender && !w.needsRedraw()) return;
        const std::vector<Rect> changed = w.render(frame, translator->pixelViewport(), needsFullRender);
        needsFullRender = false;
        if (texture == nullptr) return;
        for (const Rect& r : changed) {
            const SDL_Rect sr{static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()), static_cast<int>(r.height())};
            if (sr.w <= 0 || sr.h <= 0) continue;
            const uint32_t* first = frame.data() + static_cast<size_t>(sr.y) * static_cast<size_t>(frame.width()) + static_cast<size_t>(sr.x);
            SDL_UpdateTexture(texture, &sr, first, frame.stride());
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    void startBridge(RunLoop& loop) {
        stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        rearmFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (stopFd < 0 || rearmFd < 0) {
            OrvoLog("SdlBackend: no eventfd for the bridge; posts and descriptors wake the window only with its events");
            return;
        }
        bridge = std::thread([this, &loop, wakeFd = loop.wakeFd()] { runBridge(loop, wakeFd); });
    }

    void runBridge(const RunLoop& loop, int wakeFd) {
        constexpr size_t kFixed = 3;  // wake, stop, rearm; the watched descriptors follow
        bool armed = true;
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign({{wakeFd, POLLIN, 0}, {stopFd, POLLIN, 0}, {rearmFd, POLLIN, 0}});
            // The set is read afresh each time round: changes signal the wake fd.
            if (armed) {
                const std::vector<pollfd> watched = loop.watchedDescriptors();
                fds.insert(fds.end(), watched.begin(), watched.end());
            }
            if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), -1) < 0) continue;  // EINTR
            if ((fds[1].revents & POLLIN) != 0) return;
            bool push = false;
            if ((fds[0].revents & POLLIN) != 0) {
                drainEventFd(wakeFd);
                push = true;
            }
            if ((fds[2].revents & POLLIN) != 0) {
                drainEventFd(rearmFd);
                armed = true;
            }
            for (size_t i = kFixed; i < fds.size() && armed; ++i) {
                if (fds[i].revents == 0) continue;
                // Until the main thread has run the callbacks, polling these again would only
                // find them ready again.
                armed = false;
                watchesReported.store(true, std::memory_order_release);
                push = true;
            }
            if (push) {
                SDL_Event e;
                SDL_zero(e);
                e.type = wakeEventType;
                SDL_PushEvent(&e);
            }
        }
    }

    // After a turn has run the ready watches: let the bridge poll them again.
    void rearmBridge() {
        if (watchesReported.exchange(false, std::memory_order_acq_rel)) signalEventFd(rearmFd);
    }
};

SdlBackend::SdlBackend(SdlWindowOptions options) : options_(std::move(options)) {}

SdlBackend::~SdlBackend() = default;

bool SdlBackend::open(Application& app) {
    state_ = std::make_unique<SdlBackendState>();
    SdlBackendState& s = *state_;
    s.app = &app;
    // The application handles SIGTERM and SIGINT itself; the screen saver is allowed unless the
    // idle timer is disabled; touches do not also arrive as mouse events we would have to undo.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        OrvoLog("SdlBackend: SDL cannot start: %s", SDL_GetError());
        return false;
    }
    s.sdlStarted = true;
    const Size logical = app.window().size();
    int w = options_.width, h = options_.height;
    if (w <= 0 || h <= 0) {
        // The largest whole multiple of the logical size that fits nine tenths of the display.
        SDL_Rect usable{0, 0, static_cast<int>(logical.width), static_cast<int>(logical.height)};
        SDL_GetDisplayUsableBounds(0, &usable);
        const float f = std::floor(std::min(usable.w * 0.9f / logical.width, usable.h * 0.9f / logical.height));
        const int factor = std::max(1, static_cast<int>(f));
        w = static_cast<int>(logical.width) * factor;
        h = static_cast<int>(logical.height) * factor;
    }
    s.window = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (s.window == nullptr) {
        OrvoLog("SdlBackend: no window: %s", SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(s.window, static_cast<int>(logical.width) / 2, static_cast<int>(logical.height) / 2);
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (s.renderer == nullptr) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (s.renderer == nullptr) {
        OrvoLog("SdlBackend: no renderer: %s", SDL_GetError());
        return false;
    }
    SDL_StopTextInput();  // on only while a text field is the first responder
    s.translator = std::make_unique<SdlEventTranslator>(logical);
    s.wakeEventType = SDL_RegisterEvents(1);
    s.updateGeometry();
    if (s.wakeEventType != static_cast<Uint32>(-1)) s.startBridge(app.runLoop());
    return true;
}

int SdlBackend::run(Application& app) {
    if (!state_ || state_->window == nullptr) return 1;
    SdlBackendState& s = *state_;
    RunLoop& loop = app.runLoop();
    auto handle = [&](const SDL_Event& e) {
        if (e.type == s.wakeEventType) return;  // posts and ready watches run in the next turn
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)) {
            s.updateGeometry();
            s.needsFullRender = true;
        }
        for (const InputEvent& ie : s.translator->translate(e, loop.now())) app.dispatch(ie);
    };
    while (!app.isTerminated()) {
        app.runPending();
        s.rearmBridge();
        if (app.isTerminated()) break;
        s.render();
        // Sleep until an event (input, a post or a ready descriptor through the bridge) or the
        // next timer.
        int timeoutMs = -1;
        if (const std::optional<double> deadline = loop.nextDeadline()) {
            const double ms = std::ceil((*deadline - loop.now()) * 1000.0);
            timeoutMs = static_cast<int>(std::clamp(ms, 0.0, static_cast<double>(INT_MAX / 2)));
        }
        SDL_Event e;
        const int got = timeoutMs < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeoutMs);
        if (got != 0) {
            handle(e);
            while (!app.isTerminated() && SDL_PollEvent(&e) != 0) handle(e);
        }
    }
    return 0;
}

float SdlBackend::deviceScale() const {
    if (!state_ || !state_->translator) return 1.0f;
    return state_->translator->pixelViewport().scale;
}

void SdlBackend::setTextInputActive(bool active) {
    if (!state_ || !state_->sdlStarted) return;
    if (active) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void SdlBackend::setIdleTimerDisabled(bool disabled) {
    if (!state_ || !state_->sdlStarted) return;
    if (disabled) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

void SdlBackend::requestRedraw() {
    // The loop renders before it sleeps; a request from within a turn needs no wake-up.
}

}  // namespace orvo::ui
