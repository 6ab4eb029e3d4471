// Registration of the keyboard's view classes.
#include "app/KeyboardClasses.h"

#include "app/DualKeyboardView.h"
#include "app/KeyboardView.h"
#include "app/OverviewButton.h"

namespace orvo::app {

// Registers the views under bases chosen by what the registry already holds, so "KVTView" and
// "DigiButton" count only if registered earlier. KeyboardView goes in before DualKeyboardView,
// which names it as base.
void registerKeyboardClasses(ui::InterfaceRegistry& registry) {
    const std::string viewBase = registry.hasView("KVTView") ? "KVTView" : "View";
    registry.registerView<KeyboardView>("KeyboardView", viewBase);
    registry.registerView<DualKeyboardView>("DualKeyboardView", "KeyboardView");
    registry.registerView<OverviewButton>("OverviewButton", registry.hasView("DigiButton") ? "DigiButton" : "Button");
}

}  // namespace orvo::app
