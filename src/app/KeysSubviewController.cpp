// The keyboard options panel.
#include "app/KeysSubviewController.h"

#include "app/DigiButton.h"
#include "app/KeyboardSettings.h"
#include "app/KeyboardView.h"
#include "app/KeysViewController.h"
#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "app/OverviewButton.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {

namespace {

// Indexed by the performer mode number that legato() computes and updateController() looks up: 0
// is Poly, 1 Mono, 2 Legato. A change of order here would put the wrong title on the button.
constexpr const char* kModeTitles[] = {"Poly", "Mono", "Legato"};

}  // namespace

void KeysSubviewController::declareConnections(ui::InterfaceConnections& c) {
    c.outlet("lockButton", lockButton_);
    c.outlet("veloButton", veloButton_);
    c.outlet("legatoButton", legatoButton_);
    c.outlet("octIncButton", octIncButton_);
    c.outlet("octDecButton", octDecButton_);
    c.outlet("sizeIncButton", sizeIncButton_);
    c.outlet("holdButton", holdButton_);
    c.outlet("arpButton", arpButton_);
    c.outlet("dualModeButton", dualModeButton_);
    c.outlet("octOverviewButton", octOverviewButton_);
    c.outlet("voiceSelect", voiceSelect_);
    c.action("dualMode", [this](ui::Control& s) { dualMode(&s); });
    c.action("legato", [this](ui::Control& s) { legato(&s); });
    c.action("octDec", [this](ui::Control& s) { octDec(&s); });
    c.action("octInc", [this](ui::Control& s) { octInc(&s); });
    c.action("velo", [this](ui::Control& s) { velo(&s); });
    c.action("arp", [this](ui::Control& s) { arp(&s); });
    c.action("hold", [this](ui::Control& s) { hold(&s); });
    c.action("sizeInc", [this](ui::Control& s) { sizeInc(&s); });
    c.action("lock", [this](ui::Control& s) { lock(&s); });
}

// The cast gives null when there is no main view controller or it is of another type, so callers
// test the result before using it.
MainViewController* KeysSubviewController::main() const { return dynamic_cast<MainViewController*>(mainViewController()); }

void KeysSubviewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // These three buttons are only centred here, since their titles depend on the current state
    // and are set by updateController().
    for (DigiButton* b : {veloButton_.get(), legatoButton_.get(), holdButton_.get()})
        if (b != nullptr) b->setCentered(true);
    const std::pair<DigiButton*, const char*> titles[] = {
        {arpButton_.get(), "Arp"}, {sizeIncButton_.get(), "Size\n>"}, {octDecButton_.get(), "Oct\n-1"}, {octIncButton_.get(), "Oct\n+1"}};
    for (const auto& [b, title] : titles) {
        if (b == nullptr) continue;
        b->setDigiTitle(title);
        b->setCentered(true);
    }
    dualModeImage_ = ui::Image::named("dual_mode_image.png");
    slideImage_ = ui::Image::named("slide_image.png");
    lockImage_ = ui::Image::named("lock_image.png");
    octOverviewImage_ = ui::Image::named(OverviewButton::kImageName);
    if (dualModeButton_) dualModeButton_->setImage(dualModeImage_);
    if (octOverviewButton_) {
        octOverviewButton_->setImage(octOverviewImage_);
        if (MainViewController* m = main()) {
            octOverviewButton_->setMainViewController(m);
            // Only the main keyboard is given the strip as its listener; the dual keyboard is not
            // connected to it here.
            if (KeyboardView* keys = m->keysView()) keys->setListener(octOverviewButton_.get());
        }
    }
    if (voiceSelect_) voiceSelect_->setTarget(this);
    // Has to come after the images are loaded, because it hands lockImage_ or slideImage_ to the
    // lock button. It also gives the hold, velocity and play mode buttons their first titles.
    updateController();
}

void KeysSubviewController::dualMode(ui::Control*) {
    MainViewController* m = main();
    if (m == nullptr) return;
    m->showDualKeyboard();
    // Read after showDualKeyboard(), so the button shows the outcome of the call: dark while the
    // dual keyboard exists and sits in a superview.
    if (ui::isTablet() && dualModeButton_) {
        KeyboardView* dual = m->dualKeysView();
        dualModeButton_->setDark(dual != nullptr && dual->superview() != nullptr);
    }
}

void KeysSubviewController::legato(ui::Control*) {
    MainViewController* m = main();
    if (m == nullptr || m->keysView() == nullptr) return;
    AudioRack& r = m->rack();
    // While the arpeggiator of the current instrument is on, the press changes nothing and the
    // stored mode stays as it was.
    if (arpeggiatorIsOn(r.getParam({kArpParamOn, kAutoPlayGroup, m->currentInstrument()}))) return;
    // poly -> mono -> legato -> poly
    const int32_t mode = (r.getPerformerMode(m->keysView()->getPerformerIdx()) + 1) % 3;
    // The next mode is worked out once, from the main keyboard's performer, and given to both
    // performers. If main is in mode 2 and dual in mode 1, (2 + 1) % 3 = 0 puts both in Poly.
    for (KeyboardView* k : {m->keysView(), m->dualKeysView()}) {
        if (k == nullptr) continue;
        const int32_t performer = k->getPerformerIdx();
        if (mode == 1) r.setMono(performer);
        else if (mode == 2) r.setLegato(performer);
        else r.setPoly(performer);
    }
    m->defaults().setInt(kKeyboardModeKey, mode);
    updateController();
}

void KeysSubviewController::octDec(ui::Control*) {
    if (MainViewController* m = main())
        for (KeyboardView* k : {m->keysView(), m->dualKeysView()})
            if (k != nullptr) k->scrollOctDec();
}

void KeysSubviewController::octInc(ui::Control*) {
    if (MainViewController* m = main())
        for (KeyboardView* k : {m->keysView(), m->dualKeysView()})
            if (k != nullptr) k->scrollOctInc();
}

// Unlike velo() and lock(), this works out no common value first: each keyboard is handed to the
// settings on its own.
void KeysSubviewController::sizeInc(ui::Control*) {
    MainViewController* m = main();
    if (m == nullptr) return;
    KeyboardSettings settings(m->defaults());
    for (KeyboardView* k : {m->keysView(), m->dualKeysView()})
        if (k != nullptr) settings.increaseWidth(*k);
}

void KeysSubviewController::velo(ui::Control*) {
    MainViewController* m = main();
    if (m == nullptr || m->keysView() == nullptr) return;
    // Taken once, before the loop. Asked again inside it, the main keyboard would answer with the
    // value just set, and the dual keyboard would get the opposite one.
    const bool use = !m->keysView()->useVelocity();
    KeyboardSettings settings(m->defaults());
    for (KeyboardView* k : {m->keysView(), m->dualKeysView()})
        if (k != nullptr) settings.setUseVelocity(*k, use);
    updateController();
}

void KeysSubviewController::hold(ui::Control*) {
    MainViewController* m = main();
    if (m == nullptr || m->keysView() == nullptr) return;
    // Hold is switched on the main keyboard alone, and nothing is written to the settings here.
    m->keysView()->setHold(!m->keysView()->isHold());
    updateController();
}

void KeysSubviewController::lock(ui::Control*) {
    MainViewController* m = main();
    if (m == nullptr || m->keysView() == nullptr) return;
    const bool locked = !m->keysView()->isLocked();
    KeyboardSettings settings(m->defaults());
    for (KeyboardView* k : {m->keysView(), m->dualKeysView()})
        if (k != nullptr) settings.setLocked(*k, locked);
    updateController();
    // Called once both keyboards have their new lock state.
    m->adjustEngineToHardwareAndParams();
}

void KeysSubviewController::arp(ui::Control*) {
    if (keysViewController_ != nullptr) keysViewController_->showArpSubview();
}

// Instruments count from 0 but are shown from 1, so instrument 0 reads "Voice 1". The same text
// appears when there is no main view controller.
std::string KeysSubviewController::getValueString(DigiSelect*) {
    const MainViewController* m = main();
    return "Voice " + std::to_string((m != nullptr ? m->currentInstrument() : 0) + 1);
}

void KeysSubviewController::selectVoice(DigiSelect* sender) {
    if (MainViewController* m = main()) m->setCurrentInstrument(0);  // slot 0 is the only one
    if (sender != nullptr) sender->setNeedsDisplay();
}

// With a single slot there is nothing to step through, so both directions select the same voice.
void KeysSubviewController::incValue(DigiSelect* sender) { selectVoice(sender); }
void KeysSubviewController::decValue(DigiSelect* sender) { selectVoice(sender); }

// Shows the main keyboard's state only. It returns early until the view is loaded and a main
// keyboard exists, so a call before then does nothing.
void KeysSubviewController::updateController() {
    MainViewController* m = main();
    if (m == nullptr || !isViewLoaded()) return;
    KeyboardView* keys = m->keysView();
    if (keys == nullptr) return;
    if (holdButton_) holdButton_->setDigiTitle(keys->isHold() ? "Hold\nOn" : "Hold\nOff");
    if (veloButton_) veloButton_->setDigiTitle(keys->useVelocity() ? "Velo\nOn" : "Velo\nOff");
    if (legatoButton_) {
        const int32_t mode = m->rack().getPerformerMode(keys->getPerformerIdx());
        // A mode outside 0 to 2 falls back to the first title, so -1 or 3 shows "Poly" instead of
        // reading outside the array.
        legatoButton_->setDigiTitle(kModeTitles[mode >= 0 && mode < 3 ? mode : 0]);
    }
    if (lockButton_) lockButton_->setImage(keys->isLocked() ? lockImage_ : slideImage_);
    // On a phone each refresh that gets this far also does this, including those after a press of
    // hold, velocity, play mode or lock.
    if (!ui::isTablet()) keys->virtualCenterChanged();
}

}  // namespace orvo::app
