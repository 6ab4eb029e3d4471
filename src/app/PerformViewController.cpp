// The performance page.
#include "app/PerformViewController.h"

#include <algorithm>

#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "app/OrvoControl.h"
#include "host/rack/AudioRack.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {

// Carries wheel and knob moves to the rack and brings the rack's values back to the page. A change
// is offered to PerformWheels first and is looked up as a knob only when neither wheel sent it.
// updateController decides what the knobs and the modulation wheel control, while
// updateGuiFromParams and updateWheels only show current values.
void PerformViewController::declareConnections(ui::InterfaceConnections& c) {
    ElementViewController::declareConnections(c);
    c.outlet("pitchWheel", pitchWheel_);
    c.outlet("modWheel", modWheel_);
}

void PerformViewController::setWheelOutlets(std::shared_ptr<OrvoWheel> pitch, std::shared_ptr<OrvoWheel> mod) {
    pitchWheel_ = std::move(pitch);
    modWheel_ = std::move(mod);
}

// Null when there is no main controller or it is of another type; callers then do without settings
// and MIDI controllers.
MainViewController* PerformViewController::main() const { return dynamic_cast<MainViewController*>(mainViewController()); }

void PerformViewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    // PerformWheels keeps raw pointers while the members here own the wheels, so the outlets must
    // be in place by now. It also resets both wheels, which is why the refresh follows.
    wheels_.attach(pitchWheel_.get(), modWheel_.get(), this);
    if (refreshesOnLoad()) updateController();
}

void PerformViewController::setValue(float value, OrvoControl* sender) {
    if (rack() == nullptr || sender == nullptr) return;
    AudioRack& r = *rack();
    // True even for a wheel that has nothing to move, so a wheel never reaches the knob lookup.
    if (wheels_.setValue(r, currentInstrument(), value, sender)) return;
    const int32_t slot = findSlot(sender);
    // Keeps the slot inside the tables read below; a negative one would become a huge index in the
    // cast.
    if (slot < 0 || slot >= kTabletKnobs) return;
    const AudioParamAddress a{paramIdx_[static_cast<size_t>(slot)], paramGroupIdx[static_cast<size_t>(slot)], getInstrument(slot)};
    const MainViewController* m = main();
    if (slot >= kMidiKnobs || m == nullptr) {
        r.setParam(a, value);  // knobs 5..8 send nothing
        return;
    }
    // A controller number outside MIDI's writes the parameter and sends nothing.
    const int64_t cc = m->integerForKey(kPerformanceControllerKeys[static_cast<size_t>(slot)]);
    // The clamp comes before the narrowing, which could wrap a bad number into a valid one:
    // 4294967303 would become controller 7, but is limited to 128.
    r.setParamMidiCC(a, value, static_cast<int32_t>(std::clamp<int64_t>(cc, -1, 128)), KeySource::Screen);
}

void PerformViewController::updateController() {
    ElementViewController::updateController();
    const int32_t knobs = ui::isTablet() ? kTabletKnobs : kPhoneKnobs;
    if (const MainViewController* m = main()) {
        const UserDefaults* d = &m->defaults();
        for (int32_t i = 0; i < knobs; ++i) {
            // A slot without a control keeps its binding.
            if (control(i) == nullptr) continue;
            const auto n = static_cast<size_t>(i);
            setControlIdx(i, d->getInt(kPerformanceParameterKeys[n]), d->getInt(kPerformanceGroupKeys[n]), kCurrentInstrument);
        }
    }
    // The modulation wheel's target, from the coded reference in voice parameter 67.
    if (rack() != nullptr) wheels_.updateTarget(*rack(), currentInstrument());
}

void PerformViewController::updateGuiFromParams() {
    ElementViewController::updateGuiFromParams();
    updateWheels();
}

void PerformViewController::updateWheels() {
    if (rack() != nullptr) wheels_.updateWheels(*rack(), currentInstrument());
}

}  // namespace orvo::app
