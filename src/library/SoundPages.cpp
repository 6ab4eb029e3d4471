// Registers the sound page, the save page and their grid.
#include "library/SoundPages.h"

#include "library/SaveViewController.h"
#include "library/SoundViewController.h"
#include "library/SoundsSelectViewController.h"

namespace orvo::library {

void registerSoundPageClasses(ui::InterfaceRegistry& registry) {
    // The bare grid has no file of its own: its maker names one that holds only the grid.
    registry.registerController("SoundsSelectViewController",
                                [] { return std::make_shared<SoundsSelectViewController>(std::string()); });
    registry.registerController<SoundViewController>("SoundViewController");
    registry.registerController<SaveViewController>("SaveViewController");
}

}  // namespace orvo::library
