// The recorder screen's classes.
#include "library/TapePages.h"

#include "library/TapeViewController.h"

namespace orvo::library {

void registerTapePageClasses(ui::InterfaceRegistry& registry) {
    registry.registerController<TapeViewController>("TapeViewController");
}

}  // namespace orvo::library
