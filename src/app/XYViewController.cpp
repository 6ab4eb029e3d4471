// The XY page.
#include "app/XYViewController.h"

#include "engine/synth/ProgramLayout.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "host/rack/ParamReference.h"
#include "platform/base/OrvoLog.h"

namespace orvo::app {

void XYViewController::viewDidLoad() {
    PerformViewController::viewDidLoad();
    // The pad gets its rack before the refresh below.
    if (XYView* p = pad()) p->setRack(rack());
    updateController();
}

XYView* XYViewController::pad() const {
    // Before the view is loaded there is no pad, so updateController stops early instead of asking
    // for the view.
    return isViewLoaded() ? dynamic_cast<XYView*>(const_cast<XYViewController*>(this)->view().get()) : nullptr;
}

void XYViewController::updateController() {
    PerformViewController::updateController();
    AudioRack* r = rack();
    if (r == nullptr) return;
    const int32_t inst = currentInstrument();
    XYView* p = pad();
    if (p == nullptr) return;
    p->setMainViewController(mainViewController());
    const std::array<int32_t, 2> refParams{OrvoMidiHandler::kXParamIdx, OrvoMidiHandler::kYParamIdx};
    std::array<std::optional<CodedParamRef>, 2> targets;
    // Starting from the pad's own values lets an axis without a valid reference stay where it is.
    std::array<float, 2> values{p->x(), p->y()};
    for (size_t axis = 0; axis < 2; ++axis) {
        // Two reads per axis: the first gives the coded reference, the second the value of the
        // parameter it names.
        const float reference = r->getParam({refParams[axis], kVoiceGroup, inst});
        targets[axis] = decodeValidParamRef(reference);
        if (targets[axis]) {
            // Rearms the log: the references bad, bad, good, bad give two messages.
            loggedBadAxis_[axis] = false;
            values[axis] = r->getParam({targets[axis]->index, targets[axis]->group, inst});
        } else if (!loggedBadAxis_[axis]) {
            OrvoLog("XYViewController: %s %g names no parameter; the pad's %s axis is unbound",
                    axis == 0 ? "XParam" : "YParam", static_cast<double>(reference), axis == 0 ? "x" : "y");
            loggedBadAxis_[axis] = true;
        }
    }
    // An empty target is passed on too, which drops the previous program's binding. setXY only
    // shows the values, so a refresh writes nothing back to the rack.
    p->setXTarget(targets[0]);
    p->setYTarget(targets[1]);
    p->setXY(values[0], values[1]);
}

}  // namespace orvo::app
