// The desktop's mail composer: the message goes into the outbox and on to xdg-email.
//
// How it works: makeComposer gives a screen with an empty view. When it is presented (its first
// viewDidAppear), it writes the whole message as RFC 5322 text into the outbox
// (privateDir()/Outbox, mode 0700) under a new name "mail-<date>-<time>.eml", writes the
// attachments as files into a folder of their own beside it, and starts `xdg-email` with the
// subject, the body, the attachment files and the recipients as separate arguments (no shell).
// The child is reaped through the main loop (a pidfd watch, else a polling timer), never by
// blocking it. Then the delegate hears, in a later pass of the main loop and exactly once:
// Sent when xdg-email exited with 0, Saved when only the outbox copy was made (no xdg-email on
// PATH, it failed, or the attachment files could not be written), Failed when the message could
// not be written to the outbox at all. The delegate dismisses the composer. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/mail/MailComposer.h"

namespace orvo {

class DesktopMailComposerBackend final : public MailComposerBackend {
public:
    // True when the outbox can be written or xdg-email is on PATH.
    bool canSendMail() const override;
    // Null when canSendMail() is false.
    std::shared_ptr<ui::ViewController> makeComposer(const MailMessage& message,
                                                     MailComposerDelegate* delegate) override;

    // The outbox folder, made (mode 0700) when missing; empty, with errno set, when it cannot be.
    static std::string outbox();
};

}  // namespace orvo
