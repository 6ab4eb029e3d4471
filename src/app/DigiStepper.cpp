// The "-" / "+" buttons with their value label and auto-repeat.
#include "app/DigiStepper.h"

#include "platform/ui/Control.h"

namespace orvo::app {

namespace {
DigiButtonPtr makeSign(const ui::Rect& frame, const char* sign) {
    auto b = std::make_shared<DigiButton>(frame);
    b->setDigiTitle(sign);
    b->setCentered(true);
    b->setShowsTouchWhenHighlighted(true);
    return b;
}

// A press can end in any of these three ways; one left out would keep a held button's timer
// running after the finger is gone.
constexpr ui::ControlEvents kReleaseEvents =
    ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside | ui::ControlEvent::TouchCancel;
}  // namespace

// The timers' functions hold a bare this, so none may fire once the stepper is gone.
DigiStepper::~DigiStepper() {
    stop(incTimer_);
    stop(decTimer_);
}

// The buttons are squares of the host's height and the label takes the rest: in a host of 120 x 30
// "-" covers x 0 to 30, the label 30 to 90 and "+" 90 to 120.
void DigiStepper::build(ui::View& host, std::function<void()> inc, std::function<void()> dec) {
    incStep_ = std::move(inc);
    decStep_ = std::move(dec);
    // build may run again; the former parts have to leave the host first, or they would stay under
    // the new ones.
    for (const DigiButtonPtr& old : {label_, inc_, dec_}) {
        if (old) old->removeFromSuperview();
    }
    const ui::Rect b = host.bounds();
    const float x = b.origin.x, y = b.origin.y, w = b.size.width, h = b.size.height;
    dec_ = makeSign(ui::Rect(x, y, h, h), "-");
    inc_ = makeSign(ui::Rect(x + w - h, y, h, h), "+");
    label_ = std::make_shared<DigiButton>(ui::Rect(x + h, y, w - 2.0f * h, h));
    label_->setHasFrame(false);
    label_->setCentered(true);
    label_->setEnabled(false);  // its touches fall through to the host

    inc_->addTarget(this, "incAction", ui::events(ui::ControlEvent::TouchDown),
                    [this](ui::Control&, const ui::TouchEvent*) { incAction(); });
    inc_->addTarget(this, "incActionEnd", kReleaseEvents, [this](ui::Control&, const ui::TouchEvent*) { incActionEnd(); });
    dec_->addTarget(this, "decAction", ui::events(ui::ControlEvent::TouchDown),
                    [this](ui::Control&, const ui::TouchEvent*) { decAction(); });
    dec_->addTarget(this, "decActionEnd", kReleaseEvents, [this](ui::Control&, const ui::TouchEvent*) { decActionEnd(); });
    host.addSubview(dec_);
    host.addSubview(inc_);
    host.addSubview(label_);
    // Building switches repeat off, so setRepeat(true) has to come after build. A timer left from
    // an earlier build would go on running the new steps, hence the stops.
    doRepeat_ = false;
    stop(incTimer_);
    stop(decTimer_);
}

// Takes the member by reference so that it ends up null, which isIncRepeating and isDecRepeating
// read as not repeating. Invalidating comes first because the run loop may hold the timer too.
void DigiStepper::stop(TimerPtr& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

// The repeat flag is read only here, at the press; a change during a hold counts from the next
// press. The stored one-shot already makes isIncRepeating or isDecRepeating true during the delay.
void DigiStepper::startDelay(TimerPtr& timer, void (DigiStepper::*next)()) {
    if (!doRepeat_) return;
    RunLoop* loop = RunLoop::main();
    if (loop == nullptr) return;  // no main loop: no repeat, the single step stands
    stop(timer);  // a second finger on a held button must not leave the first timer running
    timer = loop->scheduleTimer(kRepeatDelay, false, [this, next](Timer&) { (this->*next)(); });
}

void DigiStepper::startRepeat(TimerPtr& timer, void (DigiStepper::*tick)()) {
    RunLoop* loop = RunLoop::main();
    if (loop == nullptr) return;
    if (timer) timer->invalidate();
    timer = loop->scheduleTimer(kRepeatInterval, true, [this, tick](Timer&) { (this->*tick)(); });
}

// The step comes before the timer, so a short tap gives exactly one. Held for a second, the button
// steps at once and then about 25 times in the second half.
void DigiStepper::incAction() {
    if (incStep_) incStep_();
    startDelay(incTimer_, &DigiStepper::startIncRepeat);
}

void DigiStepper::decAction() {
    if (decStep_) decStep_();
    startDelay(decTimer_, &DigiStepper::startDecRepeat);
}

// A release always stops the stored timer: repeat switched off while a button is held must not
// leave it stepping forever.
void DigiStepper::incActionEnd() { stop(incTimer_); }

// Each direction has its own timer, so letting go of "-" does not end a repeat of a "+" still
// held.
void DigiStepper::decActionEnd() { stop(decTimer_); }

void DigiStepper::startIncRepeat() { startRepeat(incTimer_, &DigiStepper::doIncRepeat); }

void DigiStepper::startDecRepeat() { startRepeat(decTimer_, &DigiStepper::doDecRepeat); }

// Runs the step itself and not incAction, which would replace the repeating timer with a new delay
// at each tick and slow the repeat to one step per 0.5 s.
void DigiStepper::doIncRepeat() {
    if (incStep_) incStep_();
}

void DigiStepper::doDecRepeat() {
    if (decStep_) decStep_();
}

}  // namespace orvo::app
