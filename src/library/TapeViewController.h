// The recorder screen: a performance page (its wheels) whose panel area shows either the tape
// panel or the click panel. The main screen shows the tape panel every time it shows this screen.
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "app/PerformViewController.h"

namespace orvo::library {

class ClickSubviewController;
class TapeSubviewController;

class TapeViewController : public app::PerformViewController {
public:
    static constexpr float kPhonePanelX = 140.0f;    // points: right of the wheels
    static constexpr ui::Point kTabletClickPanelOrigin{80.0f, 35.0f};

    TapeViewController() : PerformViewController("TapeView") {}
    ~TapeViewController() override;

    void viewDidLoad() override;
    void updateController() override;
    void showPageSubview() override { showTapeSubview(); }
    // The accessory's record and play buttons: the tape panel's own buttons.
    void toggleRecording() override;
    void togglePlayback() override;

    // Each panel is made from its interface file on first use and kept.
    void showTapeSubview();
    void showClickSubview();

    TapeSubviewController* tapeSubviewController() const { return tapeSubviewController_.get(); }
    ClickSubviewController* clickSubviewController() const { return clickSubviewController_.get(); }
    app::BaseViewController* lastSubviewController() const { return lastSubviewController_; }

protected:
    bool refreshesOnLoad() const override { return false; }

private:
    // Takes the shown panel off and puts panel at origin (x always, y when given).
    void show(app::BaseViewController& panel, float x, std::optional<float> y);

    std::shared_ptr<TapeSubviewController> tapeSubviewController_;
    std::shared_ptr<ClickSubviewController> clickSubviewController_;
    app::BaseViewController* lastSubviewController_ = nullptr;
};

}  // namespace orvo::library
