// The click panel.
#include "library/ClickSubviewController.h"

#include "app/DigiButton.h"

namespace orvo::library {

void ClickSubviewController::declareConnections(ui::InterfaceConnections& c) { ElementViewController::declareConnections(c); }
void ClickSubviewController::viewDidLoad() { ElementViewController::viewDidLoad(); }
void ClickSubviewController::updateController() { ElementViewController::updateController(); }
void ClickSubviewController::tapAt(double) {}
void ClickSubviewController::mode(ui::Control*) {}
float ClickSubviewController::storedBpm() const { return app::TapTempo::kStartBpm; }

}  // namespace orvo::library
