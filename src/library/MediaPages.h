// Registers the media library screen's class for interface files.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

// The screen "MediaViewController".
void registerMediaPageClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::library
