// Registers the library's classes, each group from its own file.
#include "library/LibraryRegistration.h"

namespace orvo::library {

void registerLibraryClasses(ui::InterfaceRegistry& registry) { (void)registry; }

}  // namespace orvo::library
