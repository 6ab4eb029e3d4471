// The shared part of alerts and action sheets: backdrop, box, buttons and the dismissal order.
#include "platform/ui/controls/ChoicePanel.h"

#include "platform/ui/controls/ControlDrawing.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

constexpr float kBoxRadius = 10.0f;  // points
const Color kBackdrop = Color::black(0.45f);
const Color kBoxFill = Color::rgb(0.08f, 0.13f, 0.30f, 0.94f);
const Color kBoxBorder = Color::rgb(0.75f, 0.78f, 0.88f);
const Color kDestructiveFill = Color::rgb(0.80f, 0.12f, 0.10f);

// The box behind the title and the buttons.
class PanelBox final : public View {
public:
    using View::View;
    void draw(DrawContext& ctx, const Rect& dirty) override {
        drawRoundedPanel(ctx, bounds(), kBoxRadius, kBoxFill, kBoxBorder);
    }
};

}  // namespace

ChoicePanel::ChoicePanel() : View(Rect{}) {}

std::string ChoicePanel::buttonTitle(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return titles_[static_cast<size_t>(index)];
}

Button* ChoicePanel::buttonAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= buttons_.size()) return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

bool ChoicePanel::present(Window& window) {
    // Shown panels are held by the window: only a shared panel can be shown.
    std::shared_ptr<View> self = weak_from_this().lock();
    if (visible_ || !self) return false;
    setFrame(window.bounds());
    if (box_) box_->removeFromSuperview();
    box_.reset();
    buttons_.assign(titles_.size(), nullptr);
    build(window.size());
    visible_ = true;
    window.addSubview(self);
    setNeedsDisplay();
    return true;
}

View& ChoicePanel::makeBox(const Rect& frame) {
    if (box_) box_->removeFromSuperview();
    box_ = std::make_shared<PanelBox>(frame);
    addSubview(box_);
    return *box_;
}

void ChoicePanel::addLabel(View& parent, const Rect& frame, const std::string& text, const Font& font, Color color,
                           int lines) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(lines);
    parent.addSubview(label);
}

Button& ChoicePanel::makeButton(View& parent, int index, ButtonRole role, const Rect& frame,
                                std::shared_ptr<Button> button) {
    if (!button) button = std::make_shared<Button>(frame, ButtonStyle::Rounded);
    button->setTitle(buttonTitle(index));
    if (role == ButtonRole::Cancel) button->setTitleFont(Font::boldSystem(16.0f));
    if (role == ButtonRole::Normal) button->setTitleFont(Font::system(16.0f));
    if (role == ButtonRole::Destructive) {
        button->setTitleFont(Font::boldSystem(16.0f));
        button->setTitleColor(kDestructiveFill, ControlState::Normal);
    }
    // A touch keeps its button alive; the panel may be gone by the time it lifts.
    std::weak_ptr<View> panel = weak_from_this();
    button->addTarget(this, "dismiss", events(ControlEvent::TouchUpInside), [panel, index](Control&, const TouchEvent*) {
        if (auto self = std::static_pointer_cast<ChoicePanel>(panel.lock())) self->dismissWithClickedButtonIndex(index);
    });
    parent.addSubview(button);
    if (index >= 0 && static_cast<size_t>(index) < buttons_.size()) buttons_[static_cast<size_t>(index)] = button.get();
    return *button;
}

void ChoicePanel::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    if (index < 0 || index >= numberOfButtons()) index = kNoButton;
    visible_ = false;
    // The owner may let go of the panel from a hook; the panel lives until both have run.
    std::shared_ptr<View> keep = weak_from_this().lock();
    clicked(index);
    removeFromSuperview();
    dismissed(index);
}

void ChoicePanel::withdraw() {
    if (!visible_) return;
    visible_ = false;
    removeFromSuperview();
}

void ChoicePanel::draw(DrawContext& ctx, const Rect& dirty) {
    ctx.setFillColor(kBackdrop);
    ctx.fillRect(bounds());
}

void ChoicePanel::touchesBegan(const TouchList& touches, const TouchEvent& event) {
    // Touches on the box's background arrive here too; only those outside it count.
    for (const Touch* t : touches) {
        if (box_ && box_->frame().contains(t->location(this))) continue;
        touchedOutside();
        return;
    }
}

}  // namespace orvo::ui
