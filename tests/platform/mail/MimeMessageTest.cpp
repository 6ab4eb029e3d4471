// Tests of the RFC 5322 messages: headers, encodings, the text and the attachments.
#include "platform/mail/MimeMessage.h"

#include "MimeTestSupport.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

using orvo::MailAttachment;
using orvo::MailMessage;
using orvo::test::mixedParts;
using orvo::test::parseMessage;
using orvo::test::partContent;

// The header lines of text (up to the first empty line), unfolded names only.
std::vector<std::string> headerNames(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the LF and leaves the CR in place; without removing it, the empty line
        // that ends the headers would not be recognised.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        // A line that starts with a space or tab continues the header before it and has no name of
        // its own.
        if (line[0] == ' ' || line[0] == '\t') continue;
        names.push_back(line.substr(0, line.find(':')));
    }
    return names;
}

std::string withLf(std::string text) {
    // The position stays where it is after the erase, as it then points at the LF: "a\r\nb"
    // becomes "a\nb". A CR without an LF is kept.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// A complete message from which the tests change single fields. The %20 is plain text here and has
// to arrive undecoded.
MailMessage soundMail() {
    MailMessage m;
    m.toRecipients = {"someone@example.org"};
    m.subject = "My%20Sound";
    m.body = "<HTML><head></head><body><h4>OrvoSynth</h4><p>Sound patch My%20Sound</p></body></HTML>";
    m.isHTML = true;
    m.attachments.push_back({"eJzLSM3JyVcozy/KSQEAGgQEXQ==", "binary/octet-stream", "My%20Sound.orvopro"});
    return m;
}

TEST(MimeMessageTest, CarriesTheHeadersAndLinesEndInCrLf) {
    const std::string text = orvo::buildMimeMessage(soundMail(), "Player <player@example.org>");
    const std::vector<std::string> names = headerNames(text);
    for (const char* name : {"From", "To", "Subject", "Date", "Message-Id", "MIME-Version", "Content-Type"}) {
        // Header names do not depend on case. The count must be exactly one, so a doubled header
        // fails as well as a missing one.
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [&](const std::string& n) { return strcasecmp(n.c_str(), name) == 0; }),
                  1)
            << name << " in\n"
            << text;
    }
    // Checks both directions: an LF needs a CR before it and a CR needs an LF after it.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    const auto parsed = parseMessage(text);
    ASSERT_TRUE(parsed);
    // The list belongs to the parsed message, which therefore has to stay alive while the list is
    // used.
    InternetAddressList* to = g_mime_message_get_to(parsed.get());
    ASSERT_EQ(internet_address_list_length(to), 1);
    EXPECT_STREQ(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(to, 0))),
                 "someone@example.org");
    EXPECT_NE(g_mime_message_get_date(parsed.get()), nullptr);
    EXPECT_NE(g_mime_message_get_message_id(parsed.get()), nullptr);
}

TEST(MimeMessageTest, SubjectsArriveAsWrittenAndNeverAddAHeader) {
    // Each CR and each LF turns into one space, so "a\r\nBcc:" arrives as "a  Bcc:" with two
    // spaces, while the space from a break at the very end is gone. The subject of 405 characters
    // must come back whole, however its header is folded.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"OrvoSynth Bank", "OrvoSynth Bank"},
        {"Grüße \"quoted\" = ?Q? <x@y> (c)", "Grüße \"quoted\" = ?Q? <x@y> (c)"},
        {"a\r\nBcc: x@example.org", "a  Bcc: x@example.org"},
        {"b\nX-Injected: 1\r", "b X-Injected: 1"},
        {std::string(400, 's') + " long", std::string(400, 's') + " long"},
    };
    for (const auto& [subject, expected] : cases) {
        SCOPED_TRACE(subject);
        MailMessage m = soundMail();
        m.subject = subject;
        // The line break in the second recipient tries the same through the address header.
        m.toRecipients = {"someone@example.org", "other@example.org\r\nBcc: y@example.org"};
        const std::string text = orvo::buildMimeMessage(m, "");
        const std::vector<std::string> names = headerNames(text);
        // Looked for in the raw text as well as through the parser below, since the two could
        // disagree on where a header starts.
        EXPECT_EQ(std::count(names.begin(), names.end(), "Bcc"), 0) << text;
        EXPECT_EQ(std::count(names.begin(), names.end(), "X-Injected"), 0) << text;
        const auto parsed = parseMessage(text);
        ASSERT_TRUE(parsed);
        // The list may be null when there is no such header, which counts as zero addresses.
        EXPECT_EQ(g_mime_message_get_bcc(parsed.get())
                      ? internet_address_list_length(g_mime_message_get_bcc(parsed.get()))
                      : 0,
                  0);
        // Comparing a null pointer with a std::string is undefined, so the test stops here first.
        ASSERT_NE(g_mime_message_get_subject(parsed.get()), nullptr);
        EXPECT_EQ(g_mime_message_get_subject(parsed.get()), expected);
    }
}

TEST(MimeMessageTest, TheTextIsHtmlOrPlainInUtf8) {
    for (const bool html : {true, false}) {
        SCOPED_TRACE(html);
        MailMessage m = soundMail();
        m.isHTML = html;
        // Non-ASCII letters, a break inside the text, a line longer than the 998 characters a mail
        // line may have, and a final line end: each of them must survive the transfer encoding.
        m.body = "Grüße\nline two, " + std::string(2000, 'x') + "\n";
        const auto parsed = parseMessage(orvo::buildMimeMessage(m, ""));
        ASSERT_TRUE(parsed);
        const std::vector<GMimeObject*> parts = mixedParts(parsed.get());
        // The text and the one attachment of soundMail(), in this order.
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(orvo::test::mimeTypeOf(parts[0]), html ? "text/html" : "text/plain");
        EXPECT_STREQ(g_mime_object_get_content_type_parameter(parts[0], "charset"), "utf-8");
        EXPECT_EQ(withLf(partContent(parts[0])), m.body) << "text travels with CRLF line ends";
    }
}

TEST(MimeMessageTest, AttachmentsKeepTheirBytesTypeAndFileName) {
    struct Case {
        std::string fileName;
        std::string mimeType;
        std::string expectedName;
        std::string expectedType;
    };
    // Quotes, semicolons and umlauts in a file name must come back unchanged, while line breaks in
    // it become spaces. A type that is no valid media type is replaced by
    // application/octet-stream.
    const std::vector<Case> cases = {
        {"My Sound.orvopro", "binary/octet-stream", "My Sound.orvopro", "binary/octet-stream"},
        {"My%20Sound.orvopro", "binary/octet-stream", "My%20Sound.orvopro", "binary/octet-stream"},
        {"Grüße \"Ä\"; x=y.orvopro", "binary/octet-stream", "Grüße \"Ä\"; x=y.orvopro", "binary/octet-stream"},
        {"evil\r\nContent-Type: text/html.orvopro", "audio/x-wav", "evil  Content-Type: text/html.orvopro",
         "audio/x-wav"},
        {"plain.bin", "not a type\r\nX: y", "plain.bin", "application/octet-stream"},
    };
    MailMessage m = soundMail();
    m.attachments.clear();
    std::string binary;
    // All byte values once, among them NUL, CR and LF, which an encoding meant for text would
    // change.
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    // The file name at the end makes each content different, so a swapped pair of attachments is
    // noticed.
    for (const Case& c : cases) m.attachments.push_back({binary + c.fileName, c.mimeType, c.fileName});
    const std::string text = orvo::buildMimeMessage(m, "");
    // The broken type must be replaced as a whole; its second line must not turn up as a header.
    EXPECT_EQ(text.find("X: y"), std::string::npos);
    const auto parsed = parseMessage(text);
    ASSERT_TRUE(parsed);
    const std::vector<GMimeObject*> parts = mixedParts(parsed.get());
    ASSERT_EQ(parts.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].fileName);
        // Part 0 is the text, so attachment i is part i + 1.
        GMimeObject* part = parts[i + 1];
        EXPECT_EQ(orvo::test::mimeTypeOf(part), cases[i].expectedType);
        ASSERT_NE(g_mime_part_get_filename(GMIME_PART(part)), nullptr);
        EXPECT_EQ(g_mime_part_get_filename(GMIME_PART(part)), cases[i].expectedName);
        EXPECT_STREQ(g_mime_object_get_disposition(part), "attachment");
        EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(part)), GMIME_CONTENT_ENCODING_BASE64);
        // Compared without withLf(): unlike the text, attachments must keep their exact bytes,
        // line ends included.
        EXPECT_EQ(partContent(part), binary + cases[i].fileName);
    }
}

TEST(MimeMessageTest, AWholeBankOf32AttachmentsArrivesInOrder) {
    MailMessage m = soundMail();
    m.attachments.clear();
    // All 32 have the same file name, so only the contents "patch 0" to "patch 31" show the order.
    for (int i = 0; i < 32; ++i)
        m.attachments.push_back({"patch " + std::to_string(i), "binary/octet-stream", "Init.orvopro"});
    const auto parsed = parseMessage(orvo::buildMimeMessage(m, ""));
    ASSERT_TRUE(parsed);
    const std::vector<GMimeObject*> parts = mixedParts(parsed.get());
    // One text part and 32 attachments.
    ASSERT_EQ(parts.size(), 33u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(partContent(parts[i + 1]), "patch " + std::to_string(i));
}

}  // namespace
