// Registration of the media library screen.
#include "library/MediaPages.h"

#include "library/MediaViewController.h"

namespace orvo::library {

void registerMediaPageClasses(ui::InterfaceRegistry& registry) {
    registry.registerController<MediaViewController>("MediaViewController");
}

}  // namespace orvo::library
