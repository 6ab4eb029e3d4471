// Mail messages as RFC 5322 text, for the outbox and the desktop's mail program.
#pragma once

#include <string>
#include <string_view>

#include "platform/mail/MailComposer.h"

namespace orvo {

// The whole message as RFC 5322 text with CRLF line ends: From (when from is not empty; an
// address list such as "Name <user@host>"), To, Subject, Date, Message-ID and MIME-Version, then
// a multipart/mixed body of the text (text/html or text/plain, charset utf-8) and one base64
// part per attachment with its MIME type and a Content-Disposition of attachment with its file
// name. Non-ASCII and special characters in the subject and file names are encoded by the MIME
// rules (RFC 2047, RFC 2231). Control characters (CR and LF above all) in the subject, the
// recipients and the file names become spaces, so no text can start a header of its own; a
// recipient that is no address is left out, a MIME type that is none becomes
// "application/octet-stream".
std::string buildMimeMessage(const MailMessage& message, std::string_view from);

// text with every control character but TAB (CR and LF above all) replaced by a space: safe
// for one header line or one argument.
std::string oneLineText(std::string_view text);

}  // namespace orvo
