// Registration of the application's classes for interface files.
#include "app/ViewRegistration.h"

#include "app/AboutViewController.h"
#include "app/DigiButton.h"
#include "app/DigiField.h"
#include "app/DigiSelect.h"
#include "app/DigiSlider.h"
#include "app/DualKeyboardView.h"
#include "app/EffectPages.h"
#include "app/EditView.h"
#include "app/EditViewController.h"
#include "app/ItemSelectViewController.h"
#include "app/KeyboardView.h"
#include "app/KeysViewController.h"
#include "app/ListView.h"
#include "app/LoadView.h"
#include "app/MainView.h"
#include "app/OrvoButton.h"
#include "app/OrvoControl.h"
#include "app/OrvoDigiControl.h"
#include "app/OrvoDigiSlider.h"
#include "app/OrvoDigiToggle.h"
#include "app/OrvoSwitch.h"
#include "app/OrvoWheel.h"
#include "app/OverviewButton.h"
#include "app/PerformViewController.h"
#include "app/PrepareView.h"
#include "app/SettingsRegistration.h"
#include "app/SynthPages.h"
#include "app/XYView.h"
#include "app/XYViewController.h"
#include "host/audio/AudioManager.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

// Gives each class its interface-file name and the name of its base. KVTView comes first because
// OrvoControl, MainView, PrepareView and LoadView name it as their base; a new class goes below
// the one it builds on.
void registerAppBaseClasses(ui::InterfaceRegistry& registry) {
    registry.registerView<KVTView>("KVTView", "View");
    registry.registerView<OrvoControl>("OrvoControl", "KVTView");
    registry.registerView<MainView>("MainView", "KVTView");
    registry.addProperty<MainView>("MainView", "backImage", ui::PropertyType::Image,
                                   [](MainView& v, const ui::PropertyValue& value) { v.setBackImage(value.image); });
    registry.registerView<PrepareView>("PrepareView", "KVTView");
    registry.registerView<LoadView>("LoadView", "KVTView");
    registry.registerController<AboutViewController>("AboutViewController");
}

// KVTView and MainView, named as bases here, also come from registerAppBaseClasses, so that
// function has to run earlier on the same registry.
void registerAppControlsClasses(ui::InterfaceRegistry& registry) {
    registry.registerView<DigiButton>("DigiButton", "Button");
    registry.registerView<DigiField>("DigiField", "TextField");
    registry.registerView<DigiSlider>("DigiSlider", "KVTView");
    registry.registerView<DigiSelect>("DigiSelect", "KVTView");
    registry.registerView<OrvoButton>("OrvoButton", "OrvoControl");
    registry.registerView<OrvoDigiControl>("OrvoDigiControl", "OrvoControl");
    registry.registerView<OrvoDigiToggle>("OrvoDigiToggle", "OrvoControl");
    registry.registerView<OrvoDigiSlider>("OrvoDigiSlider", "OrvoControl");
    registry.registerView<OrvoSwitch>("OrvoSwitch", "OrvoControl");
    registry.registerView<OrvoWheel>("OrvoWheel", "OrvoControl");
    registry.registerView<XYView>("XYView", "KVTView");
    registry.registerController<XYViewController>("XYViewController");
    registry.registerController<PerformViewController>("PerformViewController");
    registry.registerController<KeysViewController>("KeysViewController");
    registerSynthPageClasses(registry);
    registerEffectPageClasses(registry);
    registry.registerView<ListView>("ListView", "KVTView");
    registry.registerController<ItemSelectViewController>("ItemSelectViewController");
    registry.registerView<EditView>("EditView", "MainView");
    registry.registerController<EditViewController>("EditViewController");
    registry.registerController<EditViewController2>("EditViewController2");
    registerSettingsPageClasses(registry);
}

// Both keyboard factories hold rack by reference and copy clock and configure, because they run
// later, when a view is made. The rack must therefore outlive any use of these factories, while
// the two functions passed in may be temporaries.
void registerKeyboardClasses(ui::InterfaceRegistry& registry, AudioRack& rack, std::function<int64_t()> clock,
                             std::function<void(KeyboardView&)> configure) {
    // Chosen once, at this call: registering KVTView afterwards leaves the keyboards on View.
    const std::string viewBase = registry.hasView("KVTView") ? "KVTView" : "View";
    // A factory replaces the template form because the keyboard's constructor needs the rack and
    // the clock as well as the frame.
    registry.registerView("KeyboardView", viewBase,
                          [&rack, clock, configure](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                              auto keys = std::make_shared<KeyboardView>(frame, rack, clock);
                              // configure is empty by default, and calling an empty std::function
                              // throws, hence the test.
                              if (configure) configure(*keys);
                              return keys;
                          });
    // Names KeyboardView as its base, so it follows that registration. The same configure serves
    // both, as it takes a KeyboardView reference.
    registry.registerView("DualKeyboardView", "KeyboardView",
                          [&rack, clock, configure](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
                              auto keys = std::make_shared<DualKeyboardView>(frame, rack, clock);
                              if (configure) configure(*keys);
                              return keys;
                          });
    // Also decided at this call: for the DigiButton base, registerAppControlsClasses has to run
    // before this function.
    registry.registerView<OverviewButton>("OverviewButton", registry.hasView("DigiButton") ? "DigiButton" : "Button");
}

void registerKeyboardClasses(ui::InterfaceRegistry& registry) {
    // The rack is looked up now and kept by reference, while the clock asks AudioManager anew on
    // each call, so a keyboard reads the current sample time.
    registerKeyboardClasses(registry, AudioRack::sharedRack(),
                            [] { return AudioManager::sharedManager().currentSampleTime(); });
}

}  // namespace orvo::app
