// Touch locations in view coordinates, and the touches of one view.
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace orvo::ui {

Point Touch::location(const View* view) const {
    return view != nullptr ? view->convertPointFromView(location_, nullptr) : location_;
}

Point Touch::previousLocation(const View* view) const {
    return view != nullptr ? view->convertPointFromView(previous_, nullptr) : previous_;
}

TouchList TouchEvent::touchesFor(const View* view) const {
    TouchList out;
    for (Touch* t : all_) {
        if (t->view() == view) out.push_back(t);
    }
    return out;
}

}  // namespace orvo::ui
