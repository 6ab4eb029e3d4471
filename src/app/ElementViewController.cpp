// The parameter page base: slot binding and the road of control changes to the rack.
#include "app/ElementViewController.h"

#include <cmath>

#include "app/AboutViewController.h"
#include "app/InstrumentDelegate.h"
#include "engine/core/OrvoAssert.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"
#include "host/rack/ParamReference.h"
#include "platform/base/OrvoLog.h"

namespace orvo::app {

// Carries values both ways between a page's controls and the rack. viewDidLoad() gathers the
// controls and clears the bindings, and setControlIdx() then gives a slot its address. From there
// findSlot() leads a control's change to that address, and updateGuiFromParams() brings the rack's
// values back. One slot number indexes all the arrays, so the parts of an address must change
// together. Binding before viewDidLoad() is lost, as loading resets every slot.
void ElementViewController::setControlOutlet(int32_t slot, std::shared_ptr<OrvoControl> control) {
    ORVO_ASSERT(slot >= 0 && slot < kSlots);
    outlets_[static_cast<size_t>(slot)] = std::move(control);
}

OrvoControl* ElementViewController::control(int32_t slot) const {
    if (slot < 0 || slot >= kSlots) return nullptr;
    return controls[static_cast<size_t>(slot)];
}

void ElementViewController::declareConnections(ui::InterfaceConnections& connections) {
    for (int32_t i = 0; i < kSlots; ++i)
        connections.outlet("control" + std::to_string(i + 1), outlets_[static_cast<size_t>(i)]);
    connections.action("showAbout", [this](ui::Control& sender) { showAbout(&sender); });
    connections.action("hideAbout", [this](ui::Control& sender) { hideAbout(&sender); });
}

void ElementViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // A rack set earlier is kept. From here on rack_ is not null, which setControlIdx() asserts.
    if (rack_ == nullptr) rack_ = &AudioRack::sharedRack();
    for (size_t i = 0; i < kSlots; ++i) {
        // outlets_ owns the control and controls only borrows it, so the outlets must be filled
        // before this point.
        controls[i] = outlets_[i].get();
        if (controls[i] != nullptr) controls[i]->setTarget(this);
        paramIdx_[i] = kUnbound;
        paramGroupIdx[i] = 0;
        instrumentIdx_[i] = kCurrentInstrument;
    }
}

namespace {
// Whether (param, group, instrument) names a parameter of the rack; instrument may be the
// current-instrument marker.
bool isBindable(int32_t param, int32_t group, int32_t instrument) {
    // The upper bounds are exclusive: in a group of 10 parameters, 9 passes and 10 is refused. The
    // lower bound for the instrument is -1, so the marker passes too.
    return param >= 0 && param < groupParamCount(group) && instrument >= ElementViewController::kCurrentInstrument &&
           instrument < kMaxInstruments;
}
}  // namespace

void ElementViewController::setControlIdx(int32_t slot, int32_t param, int32_t group, int32_t instrument) {
    ORVO_ASSERT(slot >= 0 && slot < kSlots);
    ORVO_ASSERT(rack_ != nullptr);
    const auto s = static_cast<size_t>(slot);
    if (!isBindable(param, group, instrument)) {
        // A page's binding table is wrong: the rack would index past its tables, so the slot
        // stays unbound and its control's changes go nowhere.
        OrvoLog("ElementViewController: slot %d not bound to parameter %d of group %d, instrument %d", slot, param,
                group, instrument);
        paramIdx_[s] = kUnbound;
        paramGroupIdx[s] = 0;
        instrumentIdx_[s] = kCurrentInstrument;
        return;
    }
    paramIdx_[s] = param;
    paramGroupIdx[s] = group;
    instrumentIdx_[s] = instrument;
    OrvoControl* c = controls[s];
    // The address is already stored, so a slot without a control still reports its binding.
    if (c == nullptr) return;
    // Read after instrumentIdx_ is stored, because getInstrument() looks there. A stored -1 is
    // resolved only for the calls below; the slot keeps the marker and goes on following the main
    // screen.
    const int32_t inst = getInstrument(slot);
    c->setTitle(rack_->getDisplayName({param, group, inst}));
    c->setDefaultValue(rack_->getDefaultValue({param, group, inst}));
    c->setDisplayFunction(rack_->getDisplayFunction({param, group, inst}));
    // A rebound slot takes the new parameter's kind: a continuous one must not keep the steps of
    // the parameter bound before.
    if (rack_->isDiscrete({param, group, inst}))
        c->setDiscreteSteps(rack_->getSteps({param, group, inst}));
    else
        c->setContinuous();
    c->setNeedsDisplay();
}

int32_t ElementViewController::getInstrument(int32_t slot) const {
    // A slot with its own instrument answers here. The marker falls through to the main screen,
    // and so does a slot out of range, which is how currentInstrument() works by passing kUnbound.
    if (slot >= 0 && slot < kSlots && instrumentIdx_[static_cast<size_t>(slot)] >= 0)
        return instrumentIdx_[static_cast<size_t>(slot)];
    // The cast also gives null when there is no main controller, and the answer is then instrument
    // 0.
    if (auto* delegate = dynamic_cast<InstrumentDelegate*>(mainViewController())) return delegate->getInstrument();
    return 0;
}

int32_t ElementViewController::paramIdx(int32_t slot) const {
    return slot >= 0 && slot < kSlots ? paramIdx_[static_cast<size_t>(slot)] : kUnbound;
}

int32_t ElementViewController::groupIdx(int32_t slot) const {
    return slot >= 0 && slot < kSlots ? paramGroupIdx[static_cast<size_t>(slot)] : 0;
}

int32_t ElementViewController::instrumentIdx(int32_t slot) const {
    return slot >= 0 && slot < kSlots ? instrumentIdx_[static_cast<size_t>(slot)] : kCurrentInstrument;
}

int32_t ElementViewController::findSlot(const OrvoControl* sender) const {
    // A null sender must be refused here, since it would otherwise match the first slot without a
    // control.
    if (sender == nullptr || rack_ == nullptr) return -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        // The search ends at the first slot holding the control, bound or not. A control held in
        // slots 2 and 5 gives -1 while slot 2 is unbound.
        if (controls[static_cast<size_t>(i)] == sender)
            return paramIdx_[static_cast<size_t>(i)] == kUnbound ? -1 : i;
    }
    return -1;
}

void ElementViewController::setValue(float value, OrvoControl* sender) {
    const int32_t slot = findSlot(sender);
    // findSlot() also gives -1 without a rack, so past this line rack_ can be used without a test
    // of its own.
    if (slot < 0) return;
    const auto s = static_cast<size_t>(slot);
    rack_->setParam({paramIdx_[s], paramGroupIdx[s], getInstrument(slot)}, value);
}

namespace {
// Stepping is defined for discrete parameters of two steps or more only; the rack treats any
// other step request as a broken invariant, so a control bound to another kind is ignored.
bool canStep(const AudioRack& rack, int32_t param, int32_t group, int32_t inst) {
    return rack.isDiscrete({param, group, inst}) && rack.getSteps({param, group, inst}) >= 2;
}
}  // namespace

void ElementViewController::incValueFrom(OrvoControl* sender) { step(sender, true); }

void ElementViewController::decValueFrom(OrvoControl* sender) { step(sender, false); }

void ElementViewController::step(OrvoControl* sender, bool up) {
    const int32_t slot = findSlot(sender);
    if (slot < 0) return;
    const auto s = static_cast<size_t>(slot);
    const int32_t inst = getInstrument(slot);
    // Returns before the control is touched, so it keeps the value it shows.
    if (!canStep(*rack_, paramIdx_[s], paramGroupIdx[s], inst)) return;
    if (up)
        rack_->incStep({paramIdx_[s], paramGroupIdx[s], inst});
    else
        rack_->decStep({paramIdx_[s], paramGroupIdx[s], inst});
    // Show the rack's step value and its text.
    sender->setValue(rack_->getParam({paramIdx_[s], paramGroupIdx[s], inst}));
}

void ElementViewController::toggleValueFrom(OrvoControl* sender) {
    const int32_t slot = findSlot(sender);
    if (slot < 0) return;
    const auto s = static_cast<size_t>(slot);
    const int32_t p = paramIdx_[s];
    const int32_t g = paramGroupIdx[s];
    const int32_t inst = getInstrument(slot);
    if (!canStep(*rack_, p, g, inst)) return;
    // An incStep() that leaves the value as it was marks the last step. With two steps at 0 and 1,
    // a press at 0 moves to 1, and a press at 1 changes nothing, so the wrap below writes 0.
    const float before = rack_->getParam({p, g, inst});
    rack_->incStep({p, g, inst});
    const float after = rack_->getParam({p, g, inst});
    if (after == before) {
        // On the last step: wrap round to the first.
        rack_->setParam({p, g, inst}, 0.0f);
        sender->setValue(0.0f);
    } else {
        sender->setValue(after);
    }
}

void ElementViewController::updateGuiFromParams() {
    if (rack_ == nullptr) return;
    for (int32_t i = 0; i < kSlots; ++i) {
        const auto s = static_cast<size_t>(i);
        // An unbound slot holds -1 as its parameter, which must not reach the rack.
        if (controls[s] == nullptr || paramIdx_[s] == kUnbound) continue;
        // The instrument is resolved for each slot, so one page can mix slots fixed to an
        // instrument with slots that follow the main screen.
        controls[s]->setValue(rack_->getParam({paramIdx_[s], paramGroupIdx[s], getInstrument(i)}));
    }
    if (isViewLoaded()) view()->setNeedsDisplay();
}

void ElementViewController::showAbout(ui::Control* sender) {
    BaseViewController* main = mainViewController();
    // The about screen is looked up through the main controller at each press. Without either of
    // them the press does nothing.
    AboutViewController* about = main ? main->aboutViewController() : nullptr;
    if (about != nullptr) about->showAbout(sender);
}

void ElementViewController::hideAbout(ui::Control* sender) {
    BaseViewController* main = mainViewController();
    AboutViewController* about = main ? main->aboutViewController() : nullptr;
    if (about != nullptr) about->hideAbout(sender);
}

}  // namespace orvo::app
