// Registers the sound page, the save page and their grid with an interface registry.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

// Screens "SoundsSelectViewController" (the bare grid, from "SoundsView"), "SoundViewController"
// ("SoundsView") and "SaveViewController" ("SaveView"). Their files use "DigiButton",
// "DigiSelect" and "DigiField" (app/ViewRegistration.h: registerAppControlsClasses).
void registerSoundPageClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::library
