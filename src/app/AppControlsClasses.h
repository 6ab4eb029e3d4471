// Registers the digital-look controls and the knob with an interface registry.
#pragma once

#include "platform/ui/InterfaceRegistry.h"

namespace orvo::app {

// Views "DigiButton" (base "Button"), "DigiField" ("TextField"), "DigiSlider" and "DigiSelect"
// ("KVTView"), "OrvoButton", "OrvoDigiControl", "OrvoDigiToggle" and "OrvoDigiSlider"
// ("OrvoControl"; needs registerAppBaseClasses first). They have no properties of their own:
// their wake-up sets their look, and the pages configure them in code.
void registerAppControlsClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::app
