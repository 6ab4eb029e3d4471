// Alerts: a title, a message and buttons in a box in the middle of the window; modal.
//
// Button indices: the cancel button is 0 when there is one, the other buttons follow in the
// order given (addButton appends). Pressing a button reports its index to the clicked handler,
// then the alert leaves the window and the dismissed handler gets the same index. cancel()
// (the system taking the alert away) runs the cancel handler when one is set, else it dismisses
// as though the cancel button (or no button, kNoButton) had been pressed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/ChoicePanel.h"

namespace orvo::ui {

class AlertView : public ChoicePanel {
public:
    using Handler = std::function<void(AlertView& alert, int buttonIndex)>;

    AlertView(std::string title, std::string message, std::string cancelButtonTitle = {},
              std::vector<std::string> otherButtonTitles = {});

    static std::shared_ptr<AlertView> make(std::string title, std::string message, std::string cancelButtonTitle = {},
                                           std::vector<std::string> otherButtonTitles = {}) {
        return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle),
                                           std::move(otherButtonTitles));
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    // Appends a button; its index.
    int addButton(std::string title);
    int cancelButtonIndex() const { return hasCancel_ ? 0 : kNoButton; }
    int firstOtherButtonIndex() const { return numberOfButtons() > (hasCancel_ ? 1 : 0) ? (hasCancel_ ? 1 : 0) : kNoButton; }

    void setClickedHandler(Handler handler) { onClicked_ = std::move(handler); }
    void setDismissedHandler(Handler handler) { onDismissed_ = std::move(handler); }
    void setCancelHandler(std::function<void(AlertView&)> handler) { onCancel_ = std::move(handler); }

    // Shows the alert over the application's window; false when there is none or it is shown.
    bool show();
    bool showIn(Window& window);
    // The system takes the alert away (see above).
    void cancel();

private:
    void build(Size windowSize) override;
    void clicked(int index) override;
    void dismissed(int index) override;

    std::string title_;
    std::string message_;
    bool hasCancel_ = false;
    Handler onClicked_;
    Handler onDismissed_;
    std::function<void(AlertView&)> onCancel_;
};

using AlertViewPtr = std::shared_ptr<AlertView>;

}  // namespace orvo::ui
