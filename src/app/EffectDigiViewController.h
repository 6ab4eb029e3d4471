// The effect frame: a menu of five effect sub-pages in the digital look and a bypass button for
// the effect on show.
//
// How it works: one table gives each menu button its title, its sub-page class and the master
// parameter that bypasses the sub-page's effect. A menu button (acting on touch down) takes the
// shown sub-page off, lights itself and shows its sub-page, made on first use from its interface
// file and kept, 49 points down the frame. The bypass button shows and flips the shown effect's
// bypass with the master section's own test (0.5 and above is bypassed), so what it shows is
// what is heard and a press always changes it. The frame opens on the reverb. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/ElementViewController.h"

namespace orvo::app {

class DigiButton;
class EffectSubviewController;

class EffectDigiViewController : public ElementViewController {
public:
    static constexpr int32_t kMenuItems = 5;
    static constexpr int32_t kReverbItem = 0;
    static constexpr int32_t kEq1Item = 1;
    static constexpr int32_t kEq2Item = 2;
    static constexpr int32_t kPfcItem = 3;
    static constexpr int32_t kShaperItem = 4;
    static constexpr int32_t kNoBypass = -1;
    static constexpr float kSubviewY = 49.0f;  // points from the frame's top to a sub-page

    EffectDigiViewController();
    ~EffectDigiViewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The menu's and the bypass button's titles, then the reverb.
    void viewDidLoad() override;

    // menu1 ... menu5: item 0..4 of the menu.
    void menu(int32_t item);
    // Takes the shown sub-page off and unlights the menu.
    void cleanBeforeMenu();
    // Shows page at y = kSubviewY as the frame's sub-page and loads it.
    void applyViewController(EffectSubviewController& page);
    // The shown sub-page's bypass parameter; kNoBypass when none is shown.
    int32_t getBypassParam() const;
    // Writes the other bypass state of the shown effect (none shown: nothing).
    void bypass(ui::Control* sender);
    // The base behaviour, the sub-page's values and the bypass button (inverse while bypassed).
    void updateGuiFromParams() override;

    // Sub-page of a menu item, made on first use; null before.
    EffectSubviewController* subview(int32_t item) const;
    EffectSubviewController* lastViewController() const { return lastViewController_; }
    DigiButton* menuButton(int32_t item) const;
    DigiButton* bypassButton() const { return bypassButton_.get(); }

private:
    std::array<std::shared_ptr<EffectSubviewController>, kMenuItems> subviews_{};
    std::array<std::shared_ptr<DigiButton>, kMenuItems> menuButtons_{};
    std::shared_ptr<DigiButton> bypassButton_;
    EffectSubviewController* lastViewController_ = nullptr;
    int32_t lastItem_ = -1;  // the menu item of lastViewController_
};

}  // namespace orvo::app
