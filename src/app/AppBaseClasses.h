// Registers the application framework's view and screen classes with an interface registry.
#pragma once

#include "platform/ui/InterfaceRegistry.h"

namespace orvo::app {

// Views "KVTView", "OrvoControl", "MainView" (property backImage), "PrepareView", "LoadView";
// screen "AboutViewController".
void registerAppBaseClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::app
