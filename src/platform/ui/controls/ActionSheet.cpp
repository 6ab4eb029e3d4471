// Action sheets: the button order and the column layout.
#include "platform/ui/controls/ActionSheet.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TextLayout.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

// Keeps the buttons of a sheet in one ordered list of titles and turns that list into views fitted
// to a given window size. The constructor and addButton fix the order, and build relies on it: a
// title's position is its button index, so roles follow from the position and the two flags. build
// measures the parts before it makes the box, because the box's height is their sum. When the
// choices need more height than is left, they become buttons that pass a moving finger on to their
// superview.
constexpr float kMaxWidth = 320.0f;   // points
constexpr float kMargin = 8.0f;       // points around and between the parts
constexpr float kButtonHeight = 36.0f;
constexpr float kButtonGap = 6.0f;
constexpr float kCancelGap = 12.0f;   // the cancel button stands apart
const Font kTitleFont = Font::system(13.0f);
constexpr float kDragSlop = 8.0f;     // points a finger moves before a press becomes a scroll

// A choice of a list that scrolls: a finger that moves on it scrolls the list instead of
// pressing the choice (the press is cancelled), as the choices leave no room to drag between.
class ScrollingChoice final : public Button {
public:
    using Button::Button;

    void touchesBegan(const TouchList& touches, const TouchEvent& event) override {
        scrolling_ = false;
        // Kept in window coordinates, so the distance measured later stays that of the finger even
        // when the list moves the button beneath it.
        if (!touches.empty()) start_ = touches.front()->locationInWindow();
        Button::touchesBegan(touches, event);
    }
    void touchesMoved(const TouchList& touches, const TouchEvent& event) override {
        if (!scrolling_ && !touches.empty()) {
            const Point d = touches.front()->locationInWindow() - start_;
            // Compares squares to spare a root: a move of (5, 7) gives 74 > 64 and starts the
            // scroll, while (8, 0) gives exactly 64 and is still a press.
            if (d.x * d.x + d.y * d.y > kDragSlop * kDragSlop) {
                scrolling_ = true;
                Button::touchesCancelled(touches, event);
            }
        }
        // Not an else of the test above: the very move that crosses the slop already goes to the
        // superview, after the press was cancelled.
        if (!scrolling_) {
            Button::touchesMoved(touches, event);
        } else if (superview() != nullptr) {
            superview()->touchesMoved(touches, event);
        }
    }
    void touchesEnded(const TouchList& touches, const TouchEvent& event) override {
        if (!scrolling_) {
            Button::touchesEnded(touches, event);
        } else if (superview() != nullptr) {
            superview()->touchesEnded(touches, event);
        }
        scrolling_ = false;
    }
    void touchesCancelled(const TouchList& touches, const TouchEvent& event) override {
        if (!scrolling_) {
            Button::touchesCancelled(touches, event);
        } else if (superview() != nullptr) {
            superview()->touchesCancelled(touches, event);
        }
        scrolling_ = false;
    }

private:
    Point start_{};
    bool scrolling_ = false;
};

}  // namespace

// An empty destructive or cancel title means there is no such button. Empty titles among the
// others are kept and take up an index.
ActionSheet::ActionSheet(std::string title, std::string cancelButtonTitle, std::string destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)) {
    if (!destructiveButtonTitle.empty()) {
        hasDestructive_ = true;
        titles_.push_back(std::move(destructiveButtonTitle));
    }
    for (std::string& t : otherButtonTitles) titles_.push_back(std::move(t));
    if (!cancelButtonTitle.empty()) {
        hasCancel_ = true;
        titles_.push_back(std::move(cancelButtonTitle));
    }
}

// With a cancel button the new title goes in just before it: {A, Cancel} becomes {A, New, Cancel}
// and the result is 3 - 2 = 1. The cancel index moves up by one, so an index read earlier is
// stale.
int ActionSheet::addButton(std::string title) {
    if (hasCancel_) {
        titles_.insert(titles_.end() - 1, std::move(title));
        return numberOfButtons() - 2;
    }
    titles_.push_back(std::move(title));
    return numberOfButtons() - 1;
}

int ActionSheet::firstOtherButtonIndex() const {
    const int first = hasDestructive_ ? 1 : 0;
    const int end = numberOfButtons() - (hasCancel_ ? 1 : 0);
    // With only a destructive and a cancel button, first and end are both 1, so there is no other
    // button to name.
    return first < end ? first : kNoButton;
}

bool ActionSheet::showInView(View& view) {
    if (Window* w = view.window()) return showIn(*w);
    Application* app = Application::shared();
    return app != nullptr && showIn(app->window());
}

bool ActionSheet::showIn(Window& window) { return present(window); }

void ActionSheet::clicked(int index) {
    if (onClicked_) onClicked_(*this, index);
}

void ActionSheet::dismissed(int index) {
    if (onDismissed_) onDismissed_(*this, index);
}

void ActionSheet::touchedOutside() { dismissWithClickedButtonIndex(kNoButton); }

// Without a title, three choices and a cancel button in a 320 by 480 window give a width of 304,
// choicesHeight 3 * 36 + 2 * 6 = 120, fixed 16 + 48 = 64 and a height of 184.
void ActionSheet::build(Size windowSize) {
    const float width = std::min(kMaxWidth, windowSize.width - 2.0f * kMargin);
    const float inner = width - 2.0f * kMargin;
    const int count = numberOfButtons();
    const int choices = count - (hasCancel_ ? 1 : 0);
    const float titleLine = lineHeight(kTitleFont);
    // The limit of 3 lines must match the one given to addLabel below, or the label and the height
    // reserved for it would disagree.
    const size_t titleLines = title_.empty() ? 0 : breakLines(title_, kTitleFont, inner, 3).size();
    const float titleHeight = titleLines > 0 ? static_cast<float>(titleLines) * titleLine + kMargin : 0.0f;
    const float choicesHeight =
        choices > 0 ? static_cast<float>(choices) * kButtonHeight + static_cast<float>(choices - 1) * kButtonGap : 0.0f;
    const float cancelHeight = hasCancel_ ? kButtonHeight + (choices > 0 ? kCancelGap : 0.0f) : 0.0f;
    // The choices scroll when the whole does not fit the window.
    const float fixed = kMargin * 2.0f + titleHeight + cancelHeight;
    // At least one row stays visible, even where the fixed parts leave less. At a height of 480
    // with a cancel button and no title, 400 points remain: ten choices need 414 and scroll.
    const float available = std::max(kButtonHeight, windowSize.height - 2.0f * kMargin - fixed);
    const float shownChoices = std::min(choicesHeight, available);
    const float height = fixed + shownChoices;

    View& box = makeBox(Rect{(windowSize.width - width) * 0.5f, windowSize.height - kMargin - height, width, height});
    float y = kMargin;
    if (titleLines > 0) {
        addLabel(box, Rect{kMargin, y, inner, static_cast<float>(titleLines) * titleLine}, title_, kTitleFont,
                 Color::rgb(0.85f, 0.87f, 0.93f), 3);
        y += titleHeight;
    }
    if (choices > 0) {
        auto list = std::make_shared<ScrollView>(Rect{kMargin, y, inner, shownChoices});
        list->setContentSize(Size{inner, choicesHeight});
        list->setScrollEnabled(choicesHeight > shownChoices);
        box.addSubview(list);
        const bool scrolls = choicesHeight > shownChoices;
        for (int i = 0; i < choices; ++i) {
            const ButtonRole role = hasDestructive_ && i == 0 ? ButtonRole::Destructive : ButtonRole::Normal;
            // Relative to the list, not the box, hence no margin and a first row at 0.
            const Rect frame{0.0f, static_cast<float>(i) * (kButtonHeight + kButtonGap), inner, kButtonHeight};
            if (scrolls) {
                makeButton(*list, i, role, frame, std::make_shared<ScrollingChoice>(frame, ButtonStyle::Rounded));
            } else {
                makeButton(*list, i, role, frame);
            }
        }
        // Advances by the visible height, not the content height, and adds the same gap that
        // cancelHeight counted.
        y += shownChoices + (hasCancel_ ? kCancelGap : 0.0f);
    }
    if (hasCancel_) makeButton(box, count - 1, ButtonRole::Cancel, Rect{kMargin, y, inner, kButtonHeight});
}

}  // namespace orvo::ui
