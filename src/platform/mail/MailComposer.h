// The mail composer as the screens see it: a backend that may or may not compose mail, and the
// delegate told when a composer finished. The process's backend cannot compose until a real one
// is installed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/ViewController.h"

namespace orvo {

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

struct MailAttachment {
    std::string data;      // the file's bytes
    std::string mimeType;  // e.g. "binary/octet-stream"
    std::string fileName;  // as the recipient sees it; any text, the backend encodes it
};

struct MailMessage {
    std::vector<std::string> toRecipients;
    std::string subject;
    std::string body;
    bool isHTML = false;
    std::vector<MailAttachment> attachments;
};

class MailComposerDelegate {
public:
    virtual ~MailComposerDelegate() = default;
    virtual void mailComposeControllerDidFinish(ui::ViewController& composer, MailComposeResult result) = 0;
};

class MailComposerBackend {
public:
    virtual ~MailComposerBackend() = default;
    virtual bool canSendMail() const = 0;
    // A composer screen for message reporting to delegate; null when mail cannot be composed.
    virtual std::shared_ptr<ui::ViewController> makeComposer(const MailMessage& message,
                                                             MailComposerDelegate* delegate) = 0;
};

// The backend of a device without a mail account.
class NoMailComposerBackend final : public MailComposerBackend {
public:
    bool canSendMail() const override { return false; }
    std::shared_ptr<ui::ViewController> makeComposer(const MailMessage&, MailComposerDelegate*) override {
        return nullptr;
    }
};

// The process's backend (a NoMailComposerBackend until one is set); not owned.
MailComposerBackend& mailComposerBackend();
void setMailComposerBackend(MailComposerBackend* backend);  // null restores the default

}  // namespace orvo
