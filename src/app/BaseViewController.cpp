// The base of every screen.
#include "app/BaseViewController.h"

namespace orvo::app {

bool BaseViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    KVTApplicationDelegate* delegate = KVTApplicationDelegate::current();
    return delegate != nullptr && delegate->shouldAutorotateToInterfaceOrientation(orientation);
}

}  // namespace orvo::app
