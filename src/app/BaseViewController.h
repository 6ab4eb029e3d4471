// The base of every screen: knows the main screen and offers the two refresh hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/KVTViewController.h"

namespace orvo::app {

class AboutViewController;

class BaseViewController : public KVTViewController {
public:
    BaseViewController() = default;
    explicit BaseViewController(std::string interfaceName) : KVTViewController(std::move(interfaceName)) {}

    // The main screen, set by whoever creates this screen; not owned (the main screen lives
    // for the whole process and owns the screens it shows).
    BaseViewController* mainViewController() const { return mainViewController_; }
    void setMainViewController(BaseViewController* main) { mainViewController_ = main; }

    // Refresh of the screen's state / of its controls from the parameters; empty hooks.
    virtual void updateController() {}
    virtual void updateGuiFromParams() {}
    // The application ends: what the screen runs beyond itself (a server) stops; empty here.
    virtual void applicationWillTerminate() {}

    // What the main screen asks of the screens it shows; empty here, the screens that have
    // them answer. A performance page redraws its wheels after MIDI moved them.
    virtual bool isPerformPage() const { return false; }
    virtual void updateWheels() {}
    // The sound browser shows a program; the keys and tape pages open their sub-panel.
    virtual void selectSound(int32_t program) {}
    virtual void showPageSubview() {}
    // The editors: the oscillator page, the page shown last, the save page.
    virtual void showOsc() {}
    virtual void showLast() {}
    virtual void save() {}
    // The recorder screen: its tape panel's record and play toggles (the MIDI accessory's
    // buttons ask for them after showing the screen). Empty here.
    virtual void toggleRecording() {}
    virtual void togglePlayback() {}
    // The editor's save page: shown again (it marks the current program), and the name it
    // offers (none: the slot's title).
    virtual void reload() {}
    virtual void setDefaultName(std::optional<std::string> name) {}
    // The media screen: select the file of this name in its list, and start renaming the
    // selection (the recorder's Save asks for both after a copy was made). Empty here.
    virtual void selectName(const std::string& name) {}
    virtual void rename() {}
    // The media screen: the AudioCopy return link's paste import (its paste panel). Empty here.
    virtual void importSonomaPasteboard() {}

    // The application delegate's answer; false when there is none.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation);

    // The about screen the main screen holds; null here (the main screen answers its own).
    virtual AboutViewController* aboutViewController() { return nullptr; }

private:
    BaseViewController* mainViewController_ = nullptr;
};

}  // namespace orvo::app
