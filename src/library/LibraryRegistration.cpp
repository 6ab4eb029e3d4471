// Registers the library's classes, each group from its own file.
#include "library/LibraryRegistration.h"

#include "library/MediaLists.h"
#include "library/MediaPages.h"
#include "library/RecorderViews.h"
#include "library/SharingPanels.h"
#include "library/SoundPages.h"
#include "library/TapePages.h"

namespace orvo::library {

void registerLibraryClasses(ui::InterfaceRegistry& registry) {
    registerSoundPageClasses(registry);
    registerMediaListClasses(registry);
    registerMediaPageClasses(registry);
    registerRecorderViewClasses(registry);
    registerTapePageClasses(registry);
    registerSharingPanelClasses(registry);
}

}  // namespace orvo::library
