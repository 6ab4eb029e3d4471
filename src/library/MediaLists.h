// Registers the file lists' classes (the list view and the patch-file list) for interface files.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

// "MediaListView" (based on "ListView", which the application registers first) and the screen
// "ITunesPatchViewController".
void registerMediaListClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::library
