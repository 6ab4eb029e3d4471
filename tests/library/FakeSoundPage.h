// A stand-in for the sound page in the file lists' tests: counts how often it is refreshed.
#pragma once

#include <memory>

#include "app/BaseViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::test {

class FakeSoundPage : public app::BaseViewController {
public:
    FakeSoundPage() { setView(std::make_shared<ui::View>(ui::Rect(0, 0, 496, 200))); }
    void updateController() override { ++refreshes; }
    int refreshes = 0;

    // Registers it under the sound page's class name (after the application's classes).
    static void registerAsSoundPage(ui::InterfaceRegistry& registry) {
        registry.registerController<FakeSoundPage>("SoundViewController");
    }
};

}  // namespace orvo::test
