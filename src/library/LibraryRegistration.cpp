// Registers the library's classes, each group from its own file.
#include "library/LibraryRegistration.h"

#include "library/MediaLists.h"

namespace orvo::library {

void registerLibraryClasses(ui::InterfaceRegistry& registry) { registerMediaListClasses(registry); }

}  // namespace orvo::library
