// The controls made from an interface file: registered by name and woken after loading.
#include <memory>

#include <gtest/gtest.h>

#include "app/ViewRegistration.h"
#include "app/DigiButton.h"
#include "app/OrvoButton.h"
#include "app/OrvoDigiControl.h"
#include "app/OrvoDigiSlider.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::app {
namespace {

// Loads a view with four controls from a text and checks that they reach their owner with their
// wake-up defaults in place. The app's classes go into the shared registry first, since the text
// names them only by strings. The loader then fills the page's pointers by matching the outlet
// names in the text to those declared here, so renaming an outlet means changing both places.
struct Page : ui::InterfaceOwner {
    std::shared_ptr<OrvoButton> knob;
    std::shared_ptr<OrvoDigiControl> steps;
    std::shared_ptr<OrvoDigiSlider> slider;
    std::shared_ptr<DigiButton> button;
    void declareConnections(ui::InterfaceConnections& c) override {
        c.outlet("control1", knob);
        c.outlet("control2", steps);
        c.outlet("control3", slider);
        c.outlet("button", button);
    }
};

TEST(ControlsInterfaceTest, FileMadeControlsWakeWithTheirDefaults) {
    ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
    registerAppBaseClasses(registry);
    registerAppControlsClasses(registry);
    const char* text = R"({
      "format": "orvo-interface", "version": 1,
      "view": { "class": "View", "frame": [0, 0, 320, 200], "subviews": [
        { "class": "OrvoButton", "frame": [0, 0, 96, 96], "outlet": "control1" },
        { "class": "OrvoDigiControl", "frame": [100, 0, 200, 40], "outlet": "control2" },
        { "class": "OrvoDigiSlider", "frame": [100, 50, 60, 110], "outlet": "control3" },
        { "class": "DigiButton", "frame": [200, 50, 100, 40], "outlet": "button" }
      ]}
    })";
    Page page;
    const ui::InterfaceLoadResult result = ui::loadInterfaceText(text, "controls", &page);
    ASSERT_TRUE(result.ok()) << result.error;
    // An outlet that was not filled is still a null pointer, so the test must end here before the
    // checks below follow these four.
    ASSERT_TRUE(page.knob && page.steps && page.slider && page.button);
    EXPECT_FLOAT_EQ(page.knob->maxAngle(), 2.5f);
    EXPECT_FLOAT_EQ(page.knob->value(), 0.5f);  // angle 0 at wake-up
    EXPECT_EQ(page.knob->fontSize(), 14);       // ceil(96 x 14 / 96)
    // The text says nothing of inner buttons, so finding one titled + shows that the control built
    // its own parts.
    ASSERT_TRUE(page.steps->digiInc());
    EXPECT_STREQ(page.steps->digiInc()->digiTitle(), "+");
    EXPECT_FLOAT_EQ(page.slider->value(), 0.75f);
    EXPECT_STREQ(page.button->digiTitle(), "Default");
}

}  // namespace
}  // namespace orvo::app
