// What the application needs of a window system: a place to show the window, input, a loop.
#pragma once

namespace orvo::ui {

class Application;

class Backend {
public:
    virtual ~Backend() = default;

    // Shows the application's window (or prepares the offscreen surface); false when the window
    // system cannot be used (logged).
    virtual bool open(Application& app) = 0;
    // Runs the main loop until the application terminates: waits for input, posts and timers,
    // hands input to app.dispatch, runs app.runPending and renders what is dirty. The offscreen
    // backend runs the pending work once and returns. The exit code.
    virtual int run(Application& app) = 0;
    // Pixels per point of the window as shown now (1 on a plain screen, 2 on a HiDPI one).
    virtual float deviceScale() const = 0;

    // Text input on or off (an on-screen keyboard or an input method may follow it).
    virtual void setTextInputActive(bool active) {}
    // Keeps the screen saver and screen blanking off while disabled is true.
    virtual void setIdleTimerDisabled(bool disabled) {}
    // The window must be repainted soon; called on the main thread.
    virtual void requestRedraw() {}
};

}  // namespace orvo::ui
