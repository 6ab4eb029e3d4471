// Registers the application's view and screen classes with an interface registry, for interface files.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo {
class AudioRack;
}

namespace orvo::app {

class KeyboardView;

// Views "KVTView", "OrvoControl", "MainView" (property backImage), "PrepareView", "LoadView";
// screen "AboutViewController".
void registerAppBaseClasses(ui::InterfaceRegistry& registry);

// Views "DigiButton" (base "Button"), "DigiField" ("TextField"), "DigiSlider", "DigiSelect",
// "XYView" and "ListView" ("KVTView"), "OrvoButton", "OrvoDigiControl", "OrvoDigiToggle",
// "OrvoDigiSlider", "OrvoSwitch" and "OrvoWheel" ("OrvoControl"; needs registerAppBaseClasses
// first), and the screens "XYViewController", "PerformViewController", "KeysViewController" (the
// keys page makes its two panels itself), "ItemSelectViewController", the editor's pages
// (SynthPages.h, EffectPages.h) and the settings screen with its pages (SettingsRegistration.h);
// the editor frame's view "EditView" ("MainView") and its screens "EditViewController" and
// "EditViewController2". They have no properties of their own: their wake-up sets their look,
// and the pages configure them in code.
void registerAppControlsClasses(ui::InterfaceRegistry& registry);

// Views "KeyboardView" and "DualKeyboardView" (based on "KVTView" when registered), playing on
// rack with their sample time from clock, and "OverviewButton" (based on "DigiButton" when
// registered, else "Button").
// configure, when given, gets each keyboard before it loads (its stored settings).
void registerKeyboardClasses(ui::InterfaceRegistry& registry, AudioRack& rack, std::function<int64_t()> clock,
                             std::function<void(KeyboardView&)> configure = nullptr);
// The same with the process's rack and AudioManager's sample clock.
void registerKeyboardClasses(ui::InterfaceRegistry& registry);

}  // namespace orvo::app
