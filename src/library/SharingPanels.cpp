// What the sharing service's two panels share (see SharingPanels.h).
#include "library/SharingPanels.h"

#include "app/MainViewController.h"
#include "library/MediaViewController.h"
#include "library/SoundCloudImportViewController.h"
#include "library/SoundCloudUploadViewController.h"
#include "platform/ui/Window.h"

namespace orvo::library {

void registerSharingPanelClasses(ui::InterfaceRegistry& registry) {
    registry.registerController<SoundCloudUploadViewController>("SoundCloudUploadViewController");
    registry.registerController<SoundCloudImportViewController>("SoundCloudImportViewController");
}

// Null comes back as soon as one step fails: a panel without a main view controller, one whose
// main controller is of another class, or a media screen of another type. Callers therefore test
// the result before use.
MediaViewController* mediaScreenOf(const app::BaseViewController& panel) {
    const auto* main = dynamic_cast<const app::MainViewController*>(panel.mainViewController());
    return main != nullptr ? dynamic_cast<MediaViewController*>(main->screen(app::Screen::Media)) : nullptr;
}

std::unique_ptr<SoundCloudClient> copyOfMediaClient(const app::BaseViewController& panel,
                                                    SharingRequestDelegate* delegate) {
    const MediaViewController* media = mediaScreenOf(panel);
    const auto* client = media != nullptr ? dynamic_cast<const SoundCloudClient*>(media->sharingClient()) : nullptr;
    // The copy shares the sign-in and the HTTP client, but its requests report to delegate and end
    // when the copy is destroyed.
    return client != nullptr ? client->copyWithDelegate(delegate) : nullptr;
}

void closeSharingPanel(app::BaseViewController& panel) {
    // A panel whose view is not loaded has nothing to take away, yet the media screen is updated
    // in both cases.
    if (panel.isViewLoaded()) panel.removeViewFromSuperview();
    if (MediaViewController* media = mediaScreenOf(panel)) media->updateController();
}

std::shared_ptr<ui::AlertView> showSharingFailure(app::BaseViewController& panel, const std::string& message,
                                                  const std::string& button) {
    auto alert = ui::AlertView::make("SoundCloud Failure", message, button);
    // The panel's own window comes first. When there is none, as after closeSharingPanel, the
    // media screen's window serves, and without either the alert picks its own place through
    // show().
    ui::Window* window = panel.isViewLoaded() ? panel.view()->window() : nullptr;
    if (window == nullptr) {
        if (MediaViewController* media = mediaScreenOf(panel); media != nullptr && media->isViewLoaded())
            window = media->view()->window();
    }
    if (window != nullptr)
        alert->showIn(*window);
    else
        alert->show();
    return alert;
}

}  // namespace orvo::library
