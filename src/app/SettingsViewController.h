// The settings screen: six sub-pages (pitch and unison, performance knobs, wheel, pad, envelope
// slopes, MIDI) under six menu buttons.
//
// How it works: a menu button (acting on touch down) takes the shown sub-page off, lights itself
// and shows its sub-page, made on first use from its interface file and kept, with its top
// kSubviewY points down the screen. The main screen's refresh reaches the shown sub-page, so the
// pages that show program parameters follow program changes. The screen opens on the pitch page.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/BaseViewController.h"

namespace orvo {
class AudioRack;
}

namespace orvo::app {

class DigiButton;
class SettingsSubviewController;

class SettingsViewController : public BaseViewController {
public:
    static constexpr int32_t kMenuItems = 6;
    static constexpr int32_t kPitchItem = 0;
    static constexpr int32_t kPerfItem = 1;
    static constexpr int32_t kWheelsItem = 2;
    static constexpr int32_t kXYItem = 3;
    static constexpr int32_t kEnvItem = 4;
    static constexpr int32_t kMidiItem = 5;
    static constexpr float kSubviewY = 49.0f;  // points from the screen's top to a sub-page

    SettingsViewController();
    ~SettingsViewController() override;

    // The rack the pages play on: the main screen's when there is one, else the process's.
    // Set before the view loads to use another.
    void setRack(AudioRack* rack) { rack_ = rack; }
    AudioRack* rack() const { return rack_; }

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The menu's titles, then the pitch page.
    void viewDidLoad() override;

    // menu1 ... menu6: item 0..5 of the menu.
    void menu(int32_t item);
    // Takes the shown sub-page off and unlights the menu.
    void cleanBeforeMenu();
    // Shows page at y = kSubviewY as the screen's sub-page and refreshes it.
    void applyViewController(SettingsSubviewController& page);
    // The base behaviour, then the shown sub-page's.
    void updateController() override;
    // Hides the menu buttons (while a sub-page's picker covers the screen) or shows them.
    void setMenuHidden(bool hidden);

    // Sub-page of a menu item, made on first use; null before.
    SettingsSubviewController* subview(int32_t item) const;
    SettingsSubviewController* lastViewController() const { return lastViewController_; }
    DigiButton* menuButton(int32_t item) const;

private:
    AudioRack* rack_ = nullptr;
    std::array<std::shared_ptr<SettingsSubviewController>, kMenuItems> subviews_{};
    SettingsSubviewController* lastViewController_ = nullptr;
    std::array<std::shared_ptr<DigiButton>, kMenuItems> menuButtons_{};
};

}  // namespace orvo::app
