// The keys page: a performance page whose panel area shows either the keyboard options or the
// arpeggiator panel. Main thread only.
#pragma once

#include <memory>

#include "app/PerformViewController.h"

namespace orvo::app {

// Owns two panels built on demand and tracks the one shown last; the accessors hand out plain
// pointers that stay null until the matching panel is first requested.
class ArpSubviewController;
class KeysSubviewController;

class KeysViewController : public PerformViewController {
public:
    static constexpr float kPhonePanelX = 140.0f;

    KeysViewController() : PerformViewController("KeysView") {}
    ~KeysViewController() override;

    void viewDidLoad() override;
    void updateController() override;
    void showPageSubview() override { showKeysSubview(); }

    void showKeysSubview();
    void showArpSubview();

    KeysSubviewController* keysSubviewController() const { return keysSubviewController_.get(); }
    ArpSubviewController* arpSubviewController() const { return arpSubviewController_.get(); }
    BaseViewController* lastSubviewController() const { return lastSubviewController_; }

protected:
    // viewDidLoad calls updateController itself, once the first panel is in place.
    bool refreshesOnLoad() const override { return false; }

private:
    void show(BaseViewController& panel);

    std::shared_ptr<KeysSubviewController> keysSubviewController_;
    std::shared_ptr<ArpSubviewController> arpSubviewController_;
    // Not owning: it points at one of the two panels above, which are kept once built, so it stays
    // valid as long as the page does.
    BaseViewController* lastSubviewController_ = nullptr;
};

}  // namespace orvo::app
