// The process's mail composer backend.
#include "platform/mail/MailComposer.h"

namespace orvo {

namespace {
NoMailComposerBackend gNoMail;
MailComposerBackend* gBackend = nullptr;
}  // namespace

MailComposerBackend& mailComposerBackend() { return gBackend ? *gBackend : gNoMail; }

void setMailComposerBackend(MailComposerBackend* backend) { gBackend = backend; }

}  // namespace orvo
