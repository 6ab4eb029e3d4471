// The settings screen.
#include "app/SettingsViewController.h"

#include "app/DigiButton.h"
#include "app/MainViewController.h"
#include "app/SettingsPages.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

namespace {

// Runs a menu whose sub-pages are made on demand and then kept. Loading settles the rack, titles
// the buttons and opens the first item; after that each menu action clears the old page and
// lights, makes the new page if its slot is empty, and applies it. The slots in subviews_ hold the
// pages, while lastViewController_ merely points at the shown one and directs refreshes to it. The
// menu table, the buttons and the slots share one index, so their orders must agree.
template <class Page>
std::shared_ptr<SettingsSubviewController> makeSubview() {
    return std::make_shared<Page>();
}

struct MenuItem {
    const char* title;
    // A plain function pointer keeps the table constexpr. It can hold every makeSubview instance
    // because they all return the base type.
    std::shared_ptr<SettingsSubviewController> (*make)();
};

// Row order must follow the item constants in the header: kWheelsItem is 2, so "Wheels" is the
// third row.
constexpr std::array<MenuItem, SettingsViewController::kMenuItems> kMenu{{
    {"Pitch", &makeSubview<PitchSettingsViewController>},
    {"Perf", &makeSubview<PerfSettingsViewController>},
    {"Wheels", &makeSubview<WheelsSettingsViewController>},
    {"XY", &makeSubview<XYSettingsViewController>},
    {"Env", &makeSubview<EnvSettingsViewController>},
    {"MIDI", &makeSubview<MidiSettingsViewController>},
}};

}  // namespace

SettingsViewController::SettingsViewController() : BaseViewController("SettingsView") {}

SettingsViewController::~SettingsViewController() {
    // Pages are shared and may outlive the screen. Clearing their back pointer keeps a late
    // closePicker from calling into a destroyed screen.
    for (const auto& page : subviews_)
        if (page) page->setSettingsViewController(nullptr);
}

void SettingsViewController::declareConnections(ui::InterfaceConnections& connections) {
    for (int32_t i = 0; i < kMenuItems; ++i) {
        // Interface names count from 1 and items from 0: "menuButton6" and "menu6" belong to item
        // 5. The action copies i, since the loop variable is gone by the time a button is pressed.
        connections.outlet("menuButton" + std::to_string(i + 1), menuButtons_[static_cast<size_t>(i)]);
        connections.action("menu" + std::to_string(i + 1), [this, i](ui::Control&) { menu(i); });
    }
}

void SettingsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // Settled before menu() below, which hands rack_ to the first page. A rack set earlier wins
    // over the main screen's.
    if (rack_ == nullptr) {
        auto* main = dynamic_cast<MainViewController*>(mainViewController());
        rack_ = main != nullptr ? &main->rack() : &AudioRack::sharedRack();
    }
    for (int32_t i = 0; i < kMenuItems; ++i) {
        if (DigiButton* b = menuButton(i)) b->setDigiTitle(kMenu[static_cast<size_t>(i)].title);
    }
    lastViewController_ = nullptr;
    menu(kPitchItem);
}

DigiButton* SettingsViewController::menuButton(int32_t item) const {
    return item >= 0 && item < kMenuItems ? menuButtons_[static_cast<size_t>(item)].get() : nullptr;
}

SettingsSubviewController* SettingsViewController::subview(int32_t item) const {
    return item >= 0 && item < kMenuItems ? subviews_[static_cast<size_t>(item)].get() : nullptr;
}

void SettingsViewController::menu(int32_t item) {
    if (item < 0 || item >= kMenuItems) return;
    const auto i = static_cast<size_t>(item);
    cleanBeforeMenu();
    if (DigiButton* b = menuButton(item)) b->setInverse(true);
    // The page gets its links before applyViewController loads its view, so its loading code can
    // use them. They are given once: a later setRack does not reach pages already made.
    if (!subviews_[i]) {
        subviews_[i] = kMenu[i].make();
        subviews_[i]->setMainViewController(mainViewController());
        subviews_[i]->setRack(rack_);
        subviews_[i]->setSettingsViewController(this);
    }
    applyViewController(*subviews_[i]);
}

void SettingsViewController::cleanBeforeMenu() {
    // The loaded check comes first because view() would load a view just to remove it.
    if (lastViewController_ != nullptr && lastViewController_->isViewLoaded())
        lastViewController_->view()->removeFromSuperview();
    lastViewController_ = nullptr;
    for (const std::shared_ptr<DigiButton>& b : menuButtons_) {
        if (b) b->setInverse(false);
    }
}

void SettingsViewController::applyViewController(SettingsSubviewController& page) {
    const std::shared_ptr<ui::View>& v = page.view();
    // Only the vertical position changes; x, width and height stay as the page's view has them.
    ui::Rect f = v->frame();
    f.origin.y = kSubviewY;
    v->setFrame(f);
    lastViewController_ = &page;
    view()->addSubview(v);
    page.updateController();
}

void SettingsViewController::updateController() {
    BaseViewController::updateController();
    if (lastViewController_ != nullptr) lastViewController_->updateController();
}

void SettingsViewController::setMenuHidden(bool hidden) {
    for (const std::shared_ptr<DigiButton>& b : menuButtons_) {
        if (b) b->setHidden(hidden);
    }
}

}  // namespace orvo::app
