// The "-" and "+" buttons with a value label between them, and their auto-repeat, shared by the
// step-value control and the selector.
//
// How it works: each button runs its step at touch-down. With repeat on, the press also starts
// a one-shot 0.5 s timer on the main run loop; when it fires it is replaced by a repeating
// 0.02 s timer whose ticks run the step again. Releasing the button (inside, outside or cancel)
// stops whichever timer is stored, so a held button steps once at once, then 50 times a second.
#pragma once

#include <functional>
#include <memory>

#include "app/DigiButton.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/View.h"

namespace orvo::app {

class DigiStepper {
public:
    static constexpr double kRepeatDelay = 0.5;      // seconds held before repeating starts
    static constexpr double kRepeatInterval = 0.02;  // seconds between repeated steps

    // Lays the three parts out over bounds of host and adds them to it. The functions run one
    // step up / down.
    void build(ui::View& host, std::function<void()> inc, std::function<void()> dec);
    ~DigiStepper();

    void setRepeat(bool repeat) { doRepeat_ = repeat; }
    bool doRepeat() const { return doRepeat_; }

    // The actions of the buttons (public for the owners' named actions).
    void incAction();
    void decAction();
    void incActionEnd();
    void decActionEnd();
    void startIncRepeat();
    void startDecRepeat();
    void doIncRepeat();
    void doDecRepeat();

    const DigiButtonPtr& label() const { return label_; }
    const DigiButtonPtr& inc() const { return inc_; }
    const DigiButtonPtr& dec() const { return dec_; }
    bool isIncRepeating() const { return incTimer_ != nullptr; }
    bool isDecRepeating() const { return decTimer_ != nullptr; }

private:
    void stop(TimerPtr& timer);
    void startDelay(TimerPtr& timer, void (DigiStepper::*next)());
    void startRepeat(TimerPtr& timer, void (DigiStepper::*tick)());

    DigiButtonPtr label_;
    DigiButtonPtr inc_;
    DigiButtonPtr dec_;
    bool doRepeat_ = false;
    TimerPtr incTimer_;
    TimerPtr decTimer_;
    std::function<void()> incStep_;
    std::function<void()> decStep_;
};

}  // namespace orvo::app
