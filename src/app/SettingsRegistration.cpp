// Registration of the settings screen's classes.
#include "app/SettingsRegistration.h"

#include "app/SettingsPages.h"
#include "app/SettingsViewController.h"

namespace orvo::app {

// Pairs seven controller types with the strings the registry knows them by, each string spelled
// exactly like its class. The settings menu makes its six sub-pages directly by type, so it does
// not go through these names; they serve lookups by string.
void registerSettingsPageClasses(ui::InterfaceRegistry& registry) {
    registry.registerController<SettingsViewController>("SettingsViewController");
    registry.registerController<PitchSettingsViewController>("PitchSettingsViewController");
    registry.registerController<PerfSettingsViewController>("PerfSettingsViewController");
    registry.registerController<WheelsSettingsViewController>("WheelsSettingsViewController");
    registry.registerController<XYSettingsViewController>("XYSettingsViewController");
    registry.registerController<EnvSettingsViewController>("EnvSettingsViewController");
    registry.registerController<MidiSettingsViewController>("MidiSettingsViewController");
}

}  // namespace orvo::app
