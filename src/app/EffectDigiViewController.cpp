// The effect frame.
#include "app/EffectDigiViewController.h"

#include "app/DigiButton.h"
#include "app/EffectSubpages.h"
#include "app/PFCViewController.h"
#include "engine/fx/OVMaster.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

namespace {

// Runs a frame that shows one sub-page at a time beside a menu and a shared bypass button. A press
// goes through menu(), which clears the old page, makes the new one if needed and hands it to
// applyViewController(), whose closing refresh loads the page and the bypass light.
// lastViewController_ and lastItem_ together name the page on show, and the bypass works only
// while they agree. kMenu, menuButtons_ and subviews_ share one index, so a row of the table must
// stand at its button's position.
template <class Page>
std::shared_ptr<EffectSubviewController> makeSubview() {
    return std::make_shared<Page>();
}

// make is a plain function pointer, so the table can be constexpr and a page is built only when
// menu() calls it.
struct MenuItem {
    const char* title;
    std::shared_ptr<EffectSubviewController> (*make)();
    int32_t bypassParam;  // master parameter
};

// Both equaliser pages edit one equaliser and share its bypass.
constexpr std::array<MenuItem, EffectDigiViewController::kMenuItems> kMenu{{
    {"Reverb", &makeSubview<ReverbViewController>, kMasterParamReverbBypass},
    {"EQ1", &makeSubview<Eq1ViewController>, kMasterParamEQBypass},
    {"EQ2", &makeSubview<Eq2ViewController>, kMasterParamEQBypass},
    {"Mods", &makeSubview<PFCViewController>, kMasterParamPFCBypass},
    {"Shaper", &makeSubview<ShaperViewController>, kMasterParamShaperBypass},
}};

}  // namespace

EffectDigiViewController::EffectDigiViewController() : ElementViewController("EffectDigiView") {}

EffectDigiViewController::~EffectDigiViewController() = default;

void EffectDigiViewController::declareConnections(ui::InterfaceConnections& connections) {
    ElementViewController::declareConnections(connections);
    for (int32_t i = 0; i < kMenuItems; ++i) {
        connections.outlet("menuButton" + std::to_string(i + 1), menuButtons_[static_cast<size_t>(i)]);
        // The lambda holds its own copy of i, so action "menu3" calls menu(2) long after the loop
        // has ended.
        connections.action("menu" + std::to_string(i + 1), [this, i](ui::Control&) { menu(i); });
    }
    connections.outlet("bypassButton", bypassButton_);
    connections.action("bypass", [this](ui::Control& sender) { bypass(&sender); });
}

void EffectDigiViewController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    for (int32_t i = 0; i < kMenuItems; ++i) {
        if (DigiButton* b = menuButton(i)) b->setDigiTitle(kMenu[static_cast<size_t>(i)].title);
    }
    if (bypassButton_) bypassButton_->setDigiTitle("Bypass");
    // With no page remembered, the menu() call below has nothing to take off. Pages made earlier
    // stay in subviews_ and are used again.
    lastViewController_ = nullptr;
    lastItem_ = -1;
    menu(kReverbItem);
}

DigiButton* EffectDigiViewController::menuButton(int32_t item) const {
    return item >= 0 && item < kMenuItems ? menuButtons_[static_cast<size_t>(item)].get() : nullptr;
}

EffectSubviewController* EffectDigiViewController::subview(int32_t item) const {
    return item >= 0 && item < kMenuItems ? subviews_[static_cast<size_t>(item)].get() : nullptr;
}

void EffectDigiViewController::menu(int32_t item) {
    // An item outside 0..4 returns before anything is cleared, so the page on show stays.
    if (item < 0 || item >= kMenuItems) return;
    const auto i = static_cast<size_t>(item);
    cleanBeforeMenu();
    if (DigiButton* b = menuButton(item)) b->setInverse(true);
    if (!subviews_[i]) {
        subviews_[i] = kMenu[i].make();
        // Both links are set before the page's view is used: its viewDidLoad() falls back to the
        // shared rack if it has none, and finds the current instrument through the main
        // controller.
        subviews_[i]->setMainViewController(mainViewController());
        subviews_[i]->setRack(rack());
    }
    // Must precede applyViewController(), whose refresh asks getBypassParam(). With the old index
    // the two would disagree and the bypass button would be drawn unlit.
    lastItem_ = item;
    applyViewController(*subviews_[i]);
}

void EffectDigiViewController::cleanBeforeMenu() {
    if (lastViewController_ != nullptr && lastViewController_->isViewLoaded())
        lastViewController_->view()->removeFromSuperview();
    lastViewController_ = nullptr;
    for (const std::shared_ptr<DigiButton>& b : menuButtons_) {
        if (b) b->setInverse(false);
    }
}

void EffectDigiViewController::applyViewController(EffectSubviewController& page) {
    const std::shared_ptr<ui::View>& v = page.view();
    ui::Rect f = v->frame();
    f.origin.y = kSubviewY;
    v->setFrame(f);
    // Set before the refresh below, which reaches the page through this pointer. The pointer does
    // not own the page; for menu pages subviews_ does.
    lastViewController_ = &page;
    view()->addSubview(v);
    updateGuiFromParams();
}

int32_t EffectDigiViewController::getBypassParam() const {
    // A page passed straight to applyViewController() that is not the sub-page of lastItem_ gives
    // kNoBypass, so the button cannot change another effect.
    if (lastViewController_ == nullptr || lastItem_ < 0 || lastItem_ >= kMenuItems ||
        subviews_[static_cast<size_t>(lastItem_)].get() != lastViewController_)
        return kNoBypass;
    return kMenu[static_cast<size_t>(lastItem_)].bypassParam;
}

void EffectDigiViewController::bypass(ui::Control*) {
    const int32_t param = getBypassParam();
    if (param == kNoBypass || rack() == nullptr) return;
    const AudioParamAddress address{param, kMasterGroup, currentInstrument()};
    // The new value follows from the tested state, not from arithmetic on the old value: with the
    // threshold at 0.5, a stored 0.7 becomes 0 and a stored 0.2 becomes 1.
    rack()->setParam(address, OVMaster::isBypassed(rack()->getParam(address)) ? 0.0f : 1.0f);
    updateGuiFromParams();
}

void EffectDigiViewController::updateGuiFromParams() {
    ElementViewController::updateGuiFromParams();
    if (lastViewController_ != nullptr) lastViewController_->updateGuiFromParams();
    if (!bypassButton_) return;
    const int32_t param = getBypassParam();
    // The tests run left to right, so the rack is read only with a valid parameter and a rack
    // present; otherwise the button is unlit.
    const bool bypassed = param != kNoBypass && rack() != nullptr &&
                          OVMaster::isBypassed(rack()->getParam({param, kMasterGroup, currentInstrument()}));
    bypassButton_->setInverse(bypassed);
}

}  // namespace orvo::app
