// Registers the settings screen's classes with an interface registry.
#pragma once

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::app {

// Screens "SettingsViewController" (loading "SettingsView") and its sub-pages
// "PitchSettingsViewController", "PerfSettingsViewController", "WheelsSettingsViewController",
// "XYSettingsViewController", "EnvSettingsViewController" and "MidiSettingsViewController". Their
// files use "DigiButton", "DigiSelect" and "OrvoDigiControl" (registerAppControlsClasses).
void registerSettingsPageClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::app
