// The framework's application delegate: remembers the process's delegate for the screens.
#include "app/KVTViewController.h"

namespace orvo::app {

namespace {
KVTApplicationDelegate* gCurrentDelegate = nullptr;
}

KVTApplicationDelegate::KVTApplicationDelegate() { gCurrentDelegate = this; }

KVTApplicationDelegate::~KVTApplicationDelegate() {
    if (gCurrentDelegate == this) gCurrentDelegate = nullptr;
}

KVTApplicationDelegate* KVTApplicationDelegate::current() { return gCurrentDelegate; }

}  // namespace orvo::app
