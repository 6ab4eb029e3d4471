// The control gallery: every control of the toolkit in its states, laid out for a window, for
// the snapshot tests and the redraw benchmark.
#pragma once

#include <memory>

#include "platform/ui/controls/ActionSheet.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ProgressView.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/Window.h"

namespace orvo::test {

struct ControlGallery {
    std::shared_ptr<ui::View> root;
    // Some of the views, for the tests' pixel checks.
    std::shared_ptr<ui::Button> roundedNormal, roundedHeld, roundedDisabled, imageNormal, imageHeld;
    std::shared_ptr<ui::Label> centredLabel;
    std::shared_ptr<ui::ProgressView> halfProgress;
    std::shared_ptr<ui::TextField> editingField;
    std::shared_ptr<ui::TextView> log;

    // The page of controls filling window (added to it), with its images made at imageScale
    // (the pixels per point it is shown at); the editing field becomes first responder.
    static ControlGallery build(ui::Window& window, float imageScale);
};

// An alert and an action sheet as the gallery shows them.
std::shared_ptr<ui::AlertView> galleryAlert();
std::shared_ptr<ui::ActionSheet> gallerySheet();

}  // namespace orvo::test
