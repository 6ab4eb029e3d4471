// The base of every custom view, the two framework functions and the small helpers over the
// toolkit's classes that the screens use.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/controls/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/View.h"

namespace orvo::app {

// Base of the controls, selectors, lists, the keyboard and the screens' own views.
class KVTView : public ui::View {
public:
    KVTView() = default;
    explicit KVTView(const ui::Rect& frame) : ui::View(frame) {}
    // Kept for the views that call it; the window repaints on setNeedsDisplay.
    virtual void display() {}
};

// The context being drawn into (inside draw()); null outside drawing.
ui::DrawContext* KVTGraphicsGetCurrentContext();

// Asks the application to open url; false when there is no application or it cannot.
bool KVTOpenURL(const std::string& url);

// Helpers over the toolkit's classes.
// The image's size in whole points; 0 for a null image.
int kvtImageWidth(const ui::Image* image);
int kvtImageHeight(const ui::Image* image);
ui::Rect kvtGetBounds(const ui::View& view);
std::string kvtGetText(const ui::TextField& field);
// Appends text and a line feed, then scrolls to the character before that line feed.
void kvtAppendText(ui::TextView& view, std::string_view text);
// Sets text plus a line feed, with the same scrolling.
void kvtReplaceText(ui::TextView& view, std::string_view text);
// The same title for the normal and the highlighted state.
void kvtSetTitle(ui::Button& button, const std::string& title);
// Touch-down actions: target and name identify the action for removal.
void kvtAddTarget(ui::Control& control, const void* target, const std::string& name,
                  std::function<void(ui::Control&)> action);
void kvtRemoveTarget(ui::Control& control, const void* target, const std::string& name);
// The background image of the normal state.
void kvtSetImage(ui::Button& button, ui::ImagePtr image);

}  // namespace orvo::app
