// Registers the library's classes, each group from its own file.
#include "library/LibraryRegistration.h"

#include "library/MediaLists.h"
#include "library/SoundPages.h"

namespace orvo::library {

void registerLibraryClasses(ui::InterfaceRegistry& registry) {
    registerSoundPageClasses(registry);
    registerMediaListClasses(registry);
}

}  // namespace orvo::library
