// The framework functions and the helpers over the toolkit's classes.
#include "app/KVTView.h"

#include <cmath>

#include "platform/ui/Application.h"

namespace orvo::app {

ui::DrawContext* KVTGraphicsGetCurrentContext() { return ui::DrawContext::current(); }

bool KVTOpenURL(const std::string& url) {
    ui::Application* app = ui::Application::shared();
    return app != nullptr && app->openURL(url);
}

int kvtImageWidth(const ui::Image* image) {
    return image ? static_cast<int>(std::floor(image->size().width)) : 0;
}

int kvtImageHeight(const ui::Image* image) {
    return image ? static_cast<int>(std::floor(image->size().height)) : 0;
}

ui::Rect kvtGetBounds(const ui::View& view) { return view.bounds(); }

std::string kvtGetText(const ui::TextField& field) { return field.text(); }

void kvtAppendText(ui::TextView& view, std::string_view text) { view.appendText(text); }

void kvtReplaceText(ui::TextView& view, std::string_view text) { view.replaceText(text); }

void kvtSetTitle(ui::Button& button, const std::string& title) { button.setTitleForNormalAndHighlighted(title); }

void kvtAddTarget(ui::Control& control, const void* target, const std::string& name,
                  std::function<void(ui::Control&)> action) {
    control.addTarget(target, name, static_cast<ui::ControlEvents>(ui::ControlEvent::TouchDown),
                      [action = std::move(action)](ui::Control& c, const ui::TouchEvent*) { action(c); });
}

void kvtRemoveTarget(ui::Control& control, const void* target, const std::string& name) {
    control.removeTarget(target, name, static_cast<ui::ControlEvents>(ui::ControlEvent::TouchDown));
}

void kvtSetImage(ui::Button& button, ui::ImagePtr image) {
    button.setBackgroundImage(std::move(image), ui::ControlState::Normal);
}

}  // namespace orvo::app
