// Registers the recorder screen's classes with an interface registry.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

// The recorder screen ("TapeViewController"); needs the application's classes registered first.
void registerTapePageClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::library
