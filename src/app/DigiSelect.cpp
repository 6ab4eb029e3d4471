// The selector that shows a text supplied by its target.
#include "app/DigiSelect.h"

namespace orvo::app {

DigiSelect::DigiSelect(const ui::Rect& frame) : KVTView(frame) { awakeFromNib(); }

// Waking drops the target and the selectable flag, so setTarget and setSelectable have to come
// after it.
void DigiSelect::awakeFromNib() {
    stepper_.build(*this, [this] { step(true); }, [this] { step(false); });
    target_ = nullptr;
    isSelectable_ = false;
    stepper_.label()->setDigiTitle("");
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

void DigiSelect::step(bool up) {
    if (target_ == nullptr) return;
    if (up) {
        target_->incValue(this);
    } else {
        target_->decValue(this);
    }
    // The text is asked for again after the step, so a target that stays at the end of its range
    // keeps showing its true value.
    updateLabel();
}

void DigiSelect::setTarget(DigiSelectTarget* target) {
    target_ = target;
    // With a null target the label keeps its last text, since updateLabel returns early.
    updateLabel();
}

void DigiSelect::updateLabel() {
    if (target_ == nullptr) return;
    stepper_.label()->setDigiTitleFromString(target_->getValueString(this));
}

void DigiSelect::setSelectable(bool selectable) {
    isSelectable_ = selectable;
    const DigiButtonPtr& label = stepper_.label();
    label->setEnabled(selectable);
    label->setHasFrame(selectable);
    label->setShowsTouchWhenHighlighted(selectable);
    if (selectable) {
        label->addTarget(this, "select", ui::events(ui::ControlEvent::TouchDown),
                         [this](ui::Control&, const ui::TouchEvent*) { select(); });
    } else {
        // Removal names the same owner, action and event as addTarget above; keep the two alike,
        // or presses may still reach select().
        label->removeTarget(this, "select", ui::events(ui::ControlEvent::TouchDown));
    }
}

void DigiSelect::setSelected(bool selected) { stepper_.label()->setDark(selected); }

void DigiSelect::select() {
    if (target_ != nullptr) target_->didSelect(this);
}

}  // namespace orvo::app
