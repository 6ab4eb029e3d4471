// The synth editor's frame: a row of section buttons (oscillators, filters, amplifier and
// effects, modulation; on a tablet also LFOs and envelopes), compare, save and quit, and one
// parameter page under them.
//
// How it works: the pages come from the page table (EditPages.h) by section and index; each is
// made through the interface registry on first display (one per class, kept, so its controls
// keep their bindings) and reloads its values on every display. A class that is not registered,
// or an index the table does not have, shows no page (logged). On a phone the frame ("EditView")
// is the whole editor: pressing the button of the section shown steps through its pages, and the
// background goes to the main view. On a tablet the main screen shows two frames ("EditView-iPad"),
// the left one (EditViewController) and the right one (EditViewController2), each with its own
// start pages; a section press in the left frame empties the main screen's side panel and sends
// the same section to the right frame, so the pair switches together (the right frame sends
// nothing on, and its buttons are hidden: the left frame's row serves both). A tablet frame shows
// the page's background in its own view. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewController.h"
#include "app/EditPages.h"
#include "platform/ui/Image.h"

namespace orvo::ui {
class Button;
}

namespace orvo::app {

class MainViewController;

class EditViewController : public BaseViewController {
public:
    static constexpr float kPhonePageTop = 40.0f;  // under the button row

    EditViewController();
    ~EditViewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;

    // The left frame (a phone's only one) forwards section presses to the main screen's right
    // frame.
    virtual bool isLeftFrame() const { return true; }

    // Shows a section's page (the actions of the section buttons). Lfo and Env exist on the
    // tablet only; a phone ignores them.
    void showSection(EditSection section);
    void showOsc() override { showSection(EditSection::Osc); }
    void showFilter() { showSection(EditSection::Filter); }
    void showAmp() { showSection(EditSection::Amp); }
    void showMod() { showSection(EditSection::Mod); }
    void showLfo() { showSection(EditSection::Lfo); }
    void showEnv() { showSection(EditSection::Env); }

    // Shows the save page in the frame, made on first use and reloaded on every later showing;
    // saveName offers name for saving, save the slot's title.
    void save() override;
    void saveName(const std::string& name);
    // The main screen's compare, then the compare button shows its state.
    void compare();
    // Back to the performance page.
    void quit();
    // The background and the page shown last (the main screen brings the editor back).
    void showLast() override;
    // The background by file name (empty: none yet): a tablet frame's own view shows it, a
    // phone's main view.
    void setBackImage(const std::string& name);
    // Shows page under the buttons in place of the one shown; null shows none.
    void showSubview(BaseViewController* page);
    void updateGuiFromParams() override;
    // The section button's title (a phone's follows the page index).
    void setButtonTitle(EditSection section);

    // The page a section shows, from 1; the main screen sets the tablet's start pages.
    int32_t viewIdx(EditSection section) const { return viewIdx_[static_cast<size_t>(section)]; }
    void setViewIdx(EditSection section, int32_t idx) { viewIdx_[static_cast<size_t>(section)] = idx; }

    BaseViewController* lastSubviewController() const { return lastSubviewController_; }
    const std::string& lastBackImageName() const { return lastBackImageName_; }
    // The page of a class once made, else null.
    BaseViewController* page(const std::string& className) const;
    ui::Button* sectionButton(EditSection section) const { return sectionButtons_[static_cast<size_t>(section)].get(); }
    ui::Button* compareButton() const { return compareButton_.get(); }
    ui::Button* saveButton() const { return saveButton_.get(); }
    ui::Button* quitButton() const { return quitButton_.get(); }
    const ui::ImagePtr& buttonImageOn() const { return buttonImageOn_; }

private:
    MainViewController* main() const;
    BaseViewController* pageFor(const char* className, const char* interfaceFile);
    // Shows the save page with the name it offers.
    void showSavePage(std::optional<std::string> defaultName);
    bool showsPageOf(EditSection section) const;
    void updateCompareButton();

    std::array<std::shared_ptr<ui::Button>, kEditSectionCount> sectionButtons_;
    std::shared_ptr<ui::Button> compareButton_;
    std::shared_ptr<ui::Button> saveButton_;
    std::shared_ptr<ui::Button> quitButton_;
    ui::ImagePtr buttonImageOn_;
    ui::ImagePtr buttonImageOff_;
    std::array<int32_t, kEditSectionCount> viewIdx_{};
    std::map<std::string, std::shared_ptr<BaseViewController>, std::less<>> pages_;
    BaseViewController* lastSubviewController_ = nullptr;
    std::string lastBackImageName_;
};

// The tablet's right frame.
class EditViewController2 final : public EditViewController {
public:
    bool isLeftFrame() const override { return false; }
};

}  // namespace orvo::app
