// Alerts: layout of the box and the button order.
#include "platform/ui/controls/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/controls/TextLayout.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

constexpr float kBoxWidth = 284.0f;   // points, narrow enough for the phone's 320-point height
constexpr float kMargin = 12.0f;      // points around and between the parts
constexpr float kButtonHeight = 36.0f;
constexpr float kButtonGap = 8.0f;
const Font kTitleFont = Font::boldSystem(17.0f);
const Font kMessageFont = Font::system(15.0f);

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::string cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)) {
    if (!cancelButtonTitle.empty()) {
        hasCancel_ = true;
        titles_.push_back(std::move(cancelButtonTitle));
    }
    for (std::string& t : otherButtonTitles) titles_.push_back(std::move(t));
}

int AlertView::addButton(std::string title) {
    titles_.push_back(std::move(title));
    return numberOfButtons() - 1;
}

bool AlertView::show() {
    Application* app = Application::shared();
    if (app == nullptr) return false;
    return showIn(app->window());
}

bool AlertView::showIn(Window& window) { return present(window); }

void AlertView::cancel() {
    if (!isVisible()) return;
    if (onCancel_) {
        // Taken away without a button: only the cancel handler hears of it.
        std::shared_ptr<View> keep = weak_from_this().lock();
        withdraw();
        onCancel_(*this);
        return;
    }
    dismissWithClickedButtonIndex(cancelButtonIndex());
}

void AlertView::clicked(int index) {
    if (onClicked_) onClicked_(*this, index);
}

void AlertView::dismissed(int index) {
    if (onDismissed_) onDismissed_(*this, index);
}

void AlertView::build(Size windowSize) {
    const float width = std::min(kBoxWidth, windowSize.width - 2.0f * kMargin);
    const float textWidth = width - 2.0f * kMargin;
    const size_t count = titles_.size();
    // Two buttons side by side, any other number stacked with the cancel button last.
    const bool sideBySide = count == 2;
    const float buttonsHeight =
        count == 0 ? 0.0f
                   : (sideBySide ? kButtonHeight
                                 : static_cast<float>(count) * kButtonHeight + static_cast<float>(count - 1) * kButtonGap);
    const float titleLine = lineHeight(kTitleFont), messageLine = lineHeight(kMessageFont);
    const size_t titleLines = title_.empty() ? 0 : breakLines(title_, kTitleFont, textWidth).size();
    size_t messageLines = message_.empty() ? 0 : breakLines(message_, kMessageFont, textWidth).size();
    // The box: a margin, then each part that is there followed by a margin.
    auto part = [](float h) { return h > 0.0f ? h + kMargin : 0.0f; };
    const float withoutMessage = kMargin + part(static_cast<float>(titleLines) * titleLine) + part(buttonsHeight);
    // A message too long for the window is cut to the lines that fit.
    const float room = windowSize.height - 2.0f * kMargin - withoutMessage - kMargin;
    const size_t fitting = room > messageLine ? static_cast<size_t>(std::floor(room / messageLine)) : 1;
    messageLines = std::min(messageLines, fitting);
    const float height = withoutMessage + part(static_cast<float>(messageLines) * messageLine);

    float y = kMargin;
    View& box = makeBox(Rect{(windowSize.width - width) * 0.5f, (windowSize.height - height) * 0.5f, width, height});
    if (titleLines > 0) {
        const float h = static_cast<float>(titleLines) * titleLine;
        addLabel(box, Rect{kMargin, y, textWidth, h}, title_, kTitleFont, Color::white(), 0);
        y += h + kMargin;
    }
    if (messageLines > 0) {
        const float h = static_cast<float>(messageLines) * messageLine;
        addLabel(box, Rect{kMargin, y, textWidth, h}, message_, kMessageFont, Color::white(), static_cast<int>(messageLines));
        y += h + kMargin;
    }
    if (count == 0) return;
    if (sideBySide) {
        const float w = (textWidth - kButtonGap) * 0.5f;
        for (int i = 0; i < 2; ++i) {
            const ButtonRole role = hasCancel_ && i == 0 ? ButtonRole::Cancel : ButtonRole::Normal;
            makeButton(box, i, role, Rect{kMargin + static_cast<float>(i) * (w + kButtonGap), y, w, kButtonHeight});
        }
        return;
    }
    // Stacked: the other buttons first, the cancel button at the bottom.
    for (size_t slot = 0; slot < count; ++slot) {
        int index = static_cast<int>(slot);
        if (hasCancel_) index = slot + 1 < count ? static_cast<int>(slot) + 1 : 0;
        const ButtonRole role = hasCancel_ && index == 0 ? ButtonRole::Cancel : ButtonRole::Normal;
        makeButton(box, index, role, Rect{kMargin, y, textWidth, kButtonHeight});
        y += kButtonHeight + kButtonGap;
    }
}

}  // namespace orvo::ui
