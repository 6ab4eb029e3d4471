// Registration of the digital-look controls and the knob for interface files.
#include "app/AppControlsClasses.h"

#include "app/DigiButton.h"
#include "app/DigiField.h"
#include "app/DigiSelect.h"
#include "app/DigiSlider.h"
#include "app/OrvoButton.h"
#include "app/OrvoDigiControl.h"
#include "app/OrvoDigiSlider.h"
#include "app/OrvoDigiToggle.h"

namespace orvo::app {

// Makes the control classes available to interface files by name, each with its base. Four build
// on OrvoControl and two on KVTView, names that registerAppBaseClasses enters, so that call
// belongs before this one; the remaining two build on Button and TextField.
void registerAppControlsClasses(ui::InterfaceRegistry& registry) {
    registry.registerView<DigiButton>("DigiButton", "Button");
    registry.registerView<DigiField>("DigiField", "TextField");
    registry.registerView<DigiSlider>("DigiSlider", "KVTView");
    registry.registerView<DigiSelect>("DigiSelect", "KVTView");
    registry.registerView<OrvoButton>("OrvoButton", "OrvoControl");
    registry.registerView<OrvoDigiControl>("OrvoDigiControl", "OrvoControl");
    registry.registerView<OrvoDigiToggle>("OrvoDigiToggle", "OrvoControl");
    registry.registerView<OrvoDigiSlider>("OrvoDigiSlider", "OrvoControl");
}

}  // namespace orvo::app
