// What the sharing service's two panels share: their registration, the way to the media screen
// that hosts them, their copy of the application's client, closing, and the failure alert.
#pragma once

#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "library/SoundCloudClient.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::library {

class MediaViewController;

// The screens "SoundCloudUploadViewController" and "SoundCloudImportViewController".
void registerSharingPanelClasses(ui::InterfaceRegistry& registry);

// The media screen of the panel's main screen; null when there is none.
MediaViewController* mediaScreenOf(const app::BaseViewController& panel);

// A copy of the media screen's client (the application's) reporting to delegate; null when the
// media screen has no client of this kind.
std::unique_ptr<SoundCloudClient> copyOfMediaClient(const app::BaseViewController& panel,
                                                    SharingRequestDelegate* delegate);

// Takes the panel's view away and has the media screen reload its list, which puts the list back.
void closeSharingPanel(app::BaseViewController& panel);

// The alert "SoundCloud Failure" with message and one button, shown over the panel's window.
std::shared_ptr<ui::AlertView> showSharingFailure(app::BaseViewController& panel, const std::string& message,
                                                  const std::string& button);

}  // namespace orvo::library
