// Registration of the effect pages and the matrix page.
#include "app/EffectPages.h"

#include "app/EffectDigiViewController.h"
#include "app/EffectSubpages.h"
#include "app/EffectViewController1.h"
#include "app/MatrixViewController.h"
#include "app/PFCViewController.h"

namespace orvo::app {

// Ties interface names to controller classes, so that the registry can make these pages by name.
// The effect frame does not use these entries for its sub-pages: it makes them from its own menu
// table, so a new sub-page needs a row there as well as a line here.
void registerEffectPageClasses(ui::InterfaceRegistry& registry) {
    registry.registerController<EffectViewController1>("EffectViewController1");
    registry.registerController<EffectDigiViewController>("EffectDigiViewController");
    registry.registerController<ReverbViewController>("ReverbViewController");
    registry.registerController<Eq1ViewController>("Eq1ViewController");
    registry.registerController<Eq2ViewController>("Eq2ViewController");
    registry.registerController<PFCViewController>("PFCViewController");
    registry.registerController<ShaperViewController>("ShaperViewController");
    registry.registerController<MatrixViewController>("MatrixViewController");
}

}  // namespace orvo::app
