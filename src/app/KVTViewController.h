// The framework's base view controller and application delegate.
#pragma once

#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/controls/ViewController.h"

namespace orvo::app {

class KVTViewController : public ui::ViewController {
public:
    KVTViewController() = default;
    explicit KVTViewController(std::string interfaceName) : ui::ViewController(std::move(interfaceName)) {}
};

// Base of the application's delegate. The one made last is the process's (current()).
class KVTApplicationDelegate : public ui::ApplicationDelegate {
public:
    KVTApplicationDelegate();
    ~KVTApplicationDelegate() override;
    // The screens never rotate by default.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) { return false; }
    static KVTApplicationDelegate* current();
};

}  // namespace orvo::app
