// Registers the sound library's and the media screens' classes with an interface registry.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

// Every screen and view class of this folder; needs the application's classes registered first
// (app/ViewRegistration.h).
void registerLibraryClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::library
