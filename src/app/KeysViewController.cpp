// The keys page.
#include "app/KeysViewController.h"

#include "app/ArpSubviewController.h"
#include "app/KeysSubviewController.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {

// Swaps the page's panel area between two panels, each built on its first request and kept for
// reuse. Both request methods end in show, which takes off the previous panel, places the new one
// and records it in lastSubviewController_. updateController then passes each page refresh on to
// the recorded panel.
KeysViewController::~KeysViewController() = default;

void KeysViewController::viewDidLoad() {
    PerformViewController::viewDidLoad();
    showKeysSubview();
    updateController();
}

void KeysViewController::show(BaseViewController& panel) {
    // isViewLoaded is tested before view() is called, so a panel without a loaded view is left
    // alone. Showing the same panel again skips the removal.
    if (lastSubviewController_ != nullptr && lastSubviewController_ != &panel && lastSubviewController_->isViewLoaded())
        lastSubviewController_->view()->removeFromSuperview();
    const std::shared_ptr<ui::View>& v = panel.view();
    ui::Rect f = v->frame();
    f.origin.x = ui::isTablet() ? 0.0f : kPhonePanelX;
    v->setFrame(f);
    // A panel that is already on the page keeps its place among the subviews.
    if (v->superview() != view().get()) view()->addSubview(v);
    lastSubviewController_ = &panel;
    panel.updateController();
}

void KeysViewController::showKeysSubview() {
    if (!keysSubviewController_) {
        keysSubviewController_ = std::make_shared<KeysSubviewController>();
        // The name and the links are set before show first asks the panel for its view.
        keysSubviewController_->setInterfaceName(ui::isTablet() ? "KeysSubview-iPad" : "KeysSubview");
        keysSubviewController_->setMainViewController(mainViewController());
        keysSubviewController_->setKeysViewController(this);
    }
    show(*keysSubviewController_);
}

void KeysViewController::showArpSubview() {
    if (!arpSubviewController_) {
        arpSubviewController_ = std::make_shared<ArpSubviewController>();
        arpSubviewController_->setInterfaceName(ui::isTablet() ? "ArpSubview-iPad" : "ArpSubview");
        arpSubviewController_->setMainViewController(mainViewController());
        arpSubviewController_->setRack(rack());
        arpSubviewController_->setKeysViewController(this);
    }
    show(*arpSubviewController_);
}

void KeysViewController::updateController() {
    PerformViewController::updateController();
    // Null until a panel has been shown.
    if (lastSubviewController_ != nullptr) lastSubviewController_->updateController();
}

}  // namespace orvo::app
