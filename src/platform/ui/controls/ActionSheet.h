// Action sheets: a title and a column of choices at the bottom of the window; modal.
//
// Button indices: the destructive button is 0 when there is one, the other buttons follow in the
// order given (addButton appends them), and the cancel button, when there is one, is always the
// last. Pressing a button reports its index to the clicked handler, then the sheet leaves the
// window and the dismissed handler gets the same index. A touch outside the sheet dismisses it
// with kNoButton (no choice), whether or not it has a cancel button. Choices that do not fit the
// window's height scroll.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/ChoicePanel.h"

namespace orvo::ui {

class ActionSheet : public ChoicePanel {
public:
    using Handler = std::function<void(ActionSheet& sheet, int buttonIndex)>;

    explicit ActionSheet(std::string title, std::string cancelButtonTitle = {}, std::string destructiveButtonTitle = {},
                         std::vector<std::string> otherButtonTitles = {});

    static std::shared_ptr<ActionSheet> make(std::string title, std::string cancelButtonTitle = {},
                                             std::string destructiveButtonTitle = {},
                                             std::vector<std::string> otherButtonTitles = {}) {
        return std::make_shared<ActionSheet>(std::move(title), std::move(cancelButtonTitle),
                                             std::move(destructiveButtonTitle), std::move(otherButtonTitles));
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    // Adds an other button (before the cancel button, which stays last); its index.
    int addButton(std::string title);
    int cancelButtonIndex() const { return hasCancel_ ? numberOfButtons() - 1 : kNoButton; }
    int destructiveButtonIndex() const { return hasDestructive_ ? 0 : kNoButton; }
    int firstOtherButtonIndex() const;

    void setClickedHandler(Handler handler) { onClicked_ = std::move(handler); }
    void setDismissedHandler(Handler handler) { onDismissed_ = std::move(handler); }

    // Shows the sheet over the window view is in (the application's window when view is in none);
    // false when there is no window or the sheet is shown.
    bool showInView(View& view);
    bool showIn(Window& window);

private:
    void build(Size windowSize) override;
    void clicked(int index) override;
    void dismissed(int index) override;
    void touchedOutside() override;

    std::string title_;
    bool hasCancel_ = false;
    bool hasDestructive_ = false;
    Handler onClicked_;
    Handler onDismissed_;
};

using ActionSheetPtr = std::shared_ptr<ActionSheet>;

}  // namespace orvo::ui
