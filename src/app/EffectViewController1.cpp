// The delay page.
#include "app/EffectViewController1.h"

#include "engine/fx/Delay.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

// Binds the delay page anew on each refresh, at loading and after a change of the sync switch
// alike.
void EffectViewController1::viewDidLoad() {
    ElementViewController::viewDidLoad();
    updateGuiFromParams();
}

void EffectViewController1::setValue(float value, OrvoControl* sender) {
    const int32_t slot = findSlot(sender);
    ElementViewController::setValue(value, sender);
    // The base has already written the switch to the rack, where the refresh reads the mode.
    if (slot == kSyncSlot) updateGuiFromParams();
}

void EffectViewController1::updateGuiFromParams() {
    if (rack() == nullptr) return;
    const bool synced = Delay::isSynced(rack()->getParam({kMasterParamDelaySync, kMasterGroup, currentInstrument()}));
    // Binding comes before the base refresh, which reads each value through the slot's bound
    // parameter.
    for (const DelaySlot& row : kBindings)
        setControlIdx(row.slot, synced ? row.syncedParam : row.freeParam, kMasterGroup, kCurrentInstrument);
    ElementViewController::updateGuiFromParams();
}

}  // namespace orvo::app
