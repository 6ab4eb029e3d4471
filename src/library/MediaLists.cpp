// Registration of the file lists' classes.
#include "library/MediaLists.h"

#include "library/ITunesPatchViewController.h"
#include "library/MediaListView.h"

namespace orvo::library {

// Registers the list view and the patch-file screen by name, basing the list view on "View" when
// no "ListView" is registered yet.
void registerMediaListClasses(ui::InterfaceRegistry& registry) {
    registry.registerView<MediaListView>("MediaListView", registry.hasView("ListView") ? "ListView" : "View");
    registry.registerController<ITunesPatchViewController>("ITunesPatchViewController");
}

}  // namespace orvo::library
