// Registers the sound page, the save page and their grid with an interface registry.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

// Screens "SoundViewController" ("SoundsView"), "SaveViewController" ("SaveView") and
// "SoundsSelectViewController" (the bare grid, whose maker names its file). Their files use
// "DigiButton", "DigiSelect" and "DigiField" (app/ViewRegistration.h: registerAppControlsClasses).
void registerSoundPageClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::library
