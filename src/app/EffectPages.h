// Registers the editor's effect pages and the modulation matrix page with an interface registry.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::app {

// Screens "EffectViewController1" (delay), "EffectDigiViewController" (the effect frame),
// "ReverbViewController", "Eq1ViewController", "Eq2ViewController", "PFCViewController",
// "ShaperViewController" (its sub-pages) and "MatrixViewController". Their interface files use
// the controls of registerAppControlsClasses.
void registerEffectPageClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::app
