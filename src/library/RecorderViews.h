// Registers the recorder's view and panel classes with an interface registry.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

// The display "RecView" and the click panel "ClickSubviewController".
void registerRecorderViewClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::library
