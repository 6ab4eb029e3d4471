// Registers the keyboard's view classes with an interface registry.
#pragma once

#include "platform/ui/InterfaceRegistry.h"

namespace orvo::app {

// Views "KeyboardView" and "DualKeyboardView" (based on "KVTView" when registered) and
// "OverviewButton" (based on "DigiButton" when registered, else "Button").
void registerKeyboardClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::app
