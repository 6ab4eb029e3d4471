// The base of every screen: knows the main screen and offers the two refresh hooks.
#pragma once

#include <string>

#include "app/KVTViewController.h"

namespace orvo::app {

class AboutViewController;

class BaseViewController : public KVTViewController {
public:
    BaseViewController() = default;
    explicit BaseViewController(std::string interfaceName) : KVTViewController(std::move(interfaceName)) {}

    // The main screen, set by whoever creates this screen; not owned (the main screen lives
    // for the whole process and owns the screens it shows).
    BaseViewController* mainViewController() const { return mainViewController_; }
    void setMainViewController(BaseViewController* main) { mainViewController_ = main; }

    // Refresh of the screen's state / of its controls from the parameters; empty hooks.
    virtual void updateController() {}
    virtual void updateGuiFromParams() {}

    // The application delegate's answer; false when there is none.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation);

    // The about screen the main screen holds; null here (the main screen answers its own).
    virtual AboutViewController* aboutViewController() { return nullptr; }

private:
    BaseViewController* mainViewController_ = nullptr;
};

}  // namespace orvo::app
