// Registers the recorder's view and panel classes.
#include "library/RecorderViews.h"

#include "library/ClickSubviewController.h"
#include "library/RecView.h"

namespace orvo::library {

void registerRecorderViewClasses(ui::InterfaceRegistry& registry) {
    registry.registerView<RecView>("RecView", "DigiButton");
    registry.registerController<ClickSubviewController>("ClickSubviewController");
}

}  // namespace orvo::library
