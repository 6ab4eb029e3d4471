// The keyboard options panel of the keys page: hold, velocity, play mode, lock, octave shift,
// keyboard width, dual mode, the octave overview strip and the voice selector. The settings a
// keyboard stores (velocity, lock, width) go through KeyboardSettings on both keyboards; the
// play mode of both keyboards' performers is stored as "Keyboard Mode". Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "app/DigiSelect.h"
#include "platform/ui/Image.h"

namespace orvo::app {

class DigiButton;
class KeyboardView;
class KeysViewController;
class MainViewController;
class OverviewButton;

class KeysSubviewController : public BaseViewController, public DigiSelectTarget {
public:
    KeysSubviewController() : BaseViewController("KeysSubview") {}

    // The keys page that shows this panel; not owned.
    void setKeysViewController(KeysViewController* keys) { keysViewController_ = keys; }

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    void updateController() override;

    void dualMode(ui::Control* sender);
    void legato(ui::Control* sender);
    void octDec(ui::Control* sender);
    void octInc(ui::Control* sender);
    void velo(ui::Control* sender);
    void arp(ui::Control* sender);
    void hold(ui::Control* sender);
    void sizeInc(ui::Control* sender);
    void lock(ui::Control* sender);

    // The voice selector.
    std::string getValueString(DigiSelect* sender) override;
    void incValue(DigiSelect* sender) override;
    void decValue(DigiSelect* sender) override;
    void didSelect(DigiSelect* sender) override {}

    DigiButton* holdButton() const { return holdButton_.get(); }
    DigiButton* veloButton() const { return veloButton_.get(); }
    DigiButton* legatoButton() const { return legatoButton_.get(); }
    DigiButton* lockButton() const { return lockButton_.get(); }
    DigiButton* dualModeButton() const { return dualModeButton_.get(); }

private:
    MainViewController* main() const;
    void selectVoice(DigiSelect* sender);

    std::shared_ptr<DigiButton> lockButton_, veloButton_, legatoButton_, octIncButton_, octDecButton_, sizeIncButton_,
        holdButton_, arpButton_, dualModeButton_;
    std::shared_ptr<OverviewButton> octOverviewButton_;
    std::shared_ptr<DigiSelect> voiceSelect_;
    ui::ImagePtr dualModeImage_, lockImage_, slideImage_, octOverviewImage_;
    KeysViewController* keysViewController_ = nullptr;
};

}  // namespace orvo::app
