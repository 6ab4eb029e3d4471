// The recorder screen.
#include "library/TapeViewController.h"

#include "app/MainViewController.h"
#include "library/ClickSubviewController.h"
#include "library/TapeSubviewController.h"
#include "platform/ui/Idiom.h"

namespace orvo::library {

// Shows one of two panels, tape or click, in the same area of the screen. Each is built on first
// request and held by a shared pointer, so the raw pointer to the panel shown last stays valid
// while the screen lives. Refreshes go to that panel alone, but record and play reach the tape
// panel even while the click panel is up.
TapeViewController::~TapeViewController() = default;

void TapeViewController::viewDidLoad() {
    PerformViewController::viewDidLoad();
    showTapeSubview();
    // Comes after the tape panel is shown, so that the refresh reaches it too.
    updateController();
}

void TapeViewController::show(app::BaseViewController& panel, float x, std::optional<float> y) {
    if (lastSubviewController_ != nullptr && lastSubviewController_ != &panel && lastSubviewController_->isViewLoaded())
        lastSubviewController_->view()->removeFromSuperview();
    const std::shared_ptr<ui::View>& v = panel.view();
    ui::Rect f = v->frame();
    f.origin.x = x;
    // Without y the panel keeps its current height on the screen: on a phone only x moves, to 140.
    if (y) f.origin.y = *y;
    v->setFrame(f);
    // A panel that is already up is neither removed above nor added again, so repeated calls only
    // reposition it.
    if (v->superview() != view().get()) view()->addSubview(v);
    lastSubviewController_ = &panel;
}

void TapeViewController::showTapeSubview() {
    if (!tapeSubviewController_) {
        // Set up fully before show() first asks for its view.
        tapeSubviewController_ = std::make_shared<TapeSubviewController>();
        tapeSubviewController_->setInterfaceName(ui::isTablet() ? "TapeSubview-iPad" : "TapeSubview");
        tapeSubviewController_->setMainViewController(mainViewController());
        tapeSubviewController_->setRack(rack());
        tapeSubviewController_->setTapeViewController(this);
    }
    show(*tapeSubviewController_, ui::isTablet() ? 0.0f : kPhonePanelX, std::nullopt);
}

void TapeViewController::showClickSubview() {
    if (!clickSubviewController_) {
        clickSubviewController_ = std::make_shared<ClickSubviewController>();
        clickSubviewController_->setInterfaceName("ClickSubview");
        clickSubviewController_->setMainViewController(mainViewController());
        clickSubviewController_->setRack(rack());
        if (app::MainViewController* m = main()) clickSubviewController_->setAudioManager(&m->audioManager());
    }
    if (ui::isTablet())
        show(*clickSubviewController_, kTabletClickPanelOrigin.x, kTabletClickPanelOrigin.y);
    else
        show(*clickSubviewController_, kPhonePanelX, std::nullopt);
    clickSubviewController_->updateController();
}

void TapeViewController::updateController() {
    PerformViewController::updateController();
    if (lastSubviewController_ != nullptr) lastSubviewController_->updateController();
}

void TapeViewController::toggleRecording() {
    // Does nothing until the tape panel has been built.
    if (tapeSubviewController_) tapeSubviewController_->record(nullptr);
}

void TapeViewController::togglePlayback() {
    if (tapeSubviewController_) tapeSubviewController_->play(nullptr);
}

}  // namespace orvo::library
