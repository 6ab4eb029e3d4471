// A titled button of a pasteboard panel that runs an action when tapped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/controls/Button.h"

namespace orvo::library {

inline std::shared_ptr<ui::Button> makePanelButton(const std::string& title, const ui::Rect& frame,
                                                   std::function<void()> action) {
    auto button = std::make_shared<ui::Button>(frame);
    button->setTitle(title);
    button->addTarget(nullptr, "tap", static_cast<ui::ControlEvents>(ui::ControlEvent::TouchUpInside),
                      [action = std::move(action)](ui::Control&, const ui::TouchEvent*) { action(); });
    return button;
}

}  // namespace orvo::library
