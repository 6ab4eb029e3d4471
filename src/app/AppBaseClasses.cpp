// Registration of the application framework's classes for interface files.
#include "app/AppBaseClasses.h"

#include "app/AboutViewController.h"
#include "app/LoadView.h"
#include "app/MainView.h"
#include "app/OrvoControl.h"
#include "app/PrepareView.h"

namespace orvo::app {

// Ties the class names used in interface files to C++ types, each view with the name of its base.
// KVTView goes first because the other four views name it as theirs.
void registerAppBaseClasses(ui::InterfaceRegistry& registry) {
    registry.registerView<KVTView>("KVTView", "View");
    registry.registerView<OrvoControl>("OrvoControl", "KVTView");
    registry.registerView<MainView>("MainView", "KVTView");
    // The only property added here; the setter takes just the image from the value.
    registry.addProperty<MainView>("MainView", "backImage", ui::PropertyType::Image,
                                   [](MainView& v, const ui::PropertyValue& value) { v.setBackImage(value.image); });
    registry.registerView<PrepareView>("PrepareView", "KVTView");
    registry.registerView<LoadView>("LoadView", "KVTView");
    registry.registerController<AboutViewController>("AboutViewController");
}

}  // namespace orvo::app
