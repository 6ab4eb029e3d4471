// The base of every custom view, and the function that opens a link through the application.
#pragma once

#include <string>

#include "platform/ui/View.h"

namespace orvo::app {

// Base of the controls, selectors, lists, the keyboard and the screens' own views.
class KVTView : public ui::View {
public:
    KVTView() = default;
    explicit KVTView(const ui::Rect& frame) : ui::View(frame) {}
};

// Asks the application to open url; false when there is no application or it cannot.
bool KVTOpenURL(const std::string& url);

}  // namespace orvo::app
