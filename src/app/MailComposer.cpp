// The process's mail composer backend.
#include "app/MailComposer.h"

namespace orvo::app {

namespace {
NoMailComposerBackend gNoMail;
MailComposerBackend* gBackend = nullptr;
}  // namespace

MailComposerBackend& mailComposerBackend() { return gBackend ? *gBackend : gNoMail; }

void setMailComposerBackend(MailComposerBackend* backend) { gBackend = backend; }

}  // namespace orvo::app
