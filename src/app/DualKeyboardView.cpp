// The second keyboard of the dual mode.
#include "app/DualKeyboardView.h"

namespace orvo::app {

void DualKeyboardView::didMoveToWindow() {
    KeyboardView::didMoveToWindow();
    if (window() == nullptr && countKeysDown() > 0) allKeysOffSource(KeySource::Screen);
}

}  // namespace orvo::app
