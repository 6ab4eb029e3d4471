// RFC 5322 messages built with GMime.
#include "platform/mail/MimeMessage.h"

#include <gmime/gmime.h>

#include <mutex>

namespace orvo {
namespace {

// Turns a MailMessage into the text of one mail by way of a tree of GMime objects.
// buildMimeMessage first calls initGMime, which has to precede other GMime calls and does its work
// once even when several threads enter. It then fills the headers, gathers the body and the
// attachments in one multipart and writes the tree to a memory stream. Addresses, subject and file
// names pass through oneLineText on the way. A container takes its own reference to what is added,
// so Unref can drop the local one.
void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Releases a GObject reference at the end of a scope.
template <class T>
struct Unref {
    T* object;
    ~Unref() {
        if (object != nullptr) g_object_unref(object);
    }
};

// Refuses space, control characters, DEL and every byte above it, then the separators RFC 2045
// keeps out of tokens.
bool isTokenChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// type/subtype of mimeType when it is one (RFC 2045 tokens), else application/octet-stream.
std::pair<std::string, std::string> splitMimeType(std::string_view mimeType) {
    const size_t slash = mimeType.find('/');
    // Both halves must be non-empty, so "audio/" and "/wav" fall back. In "audio/x/y" the split is
    // at the first slash, and the second one then fails isTokenChar.
    if (slash != std::string_view::npos && slash > 0 && slash + 1 < mimeType.size()) {
        const std::string_view type = mimeType.substr(0, slash);
        const std::string_view subtype = mimeType.substr(slash + 1);
        bool tokens = true;
        for (const char c : type) tokens = tokens && isTokenChar(c);
        for (const char c : subtype) tokens = tokens && isTokenChar(c);
        if (tokens) return {std::string(type), std::string(subtype)};
    }
    return {"application", "octet-stream"};
}

// A part whose content is data as it stands (GMime encodes it when the message is written).
void setContent(GMimePart* part, std::string_view data) {
    Unref<GMimeStream> stream{g_mime_stream_mem_new_with_buffer(data.data(), data.size())};
    // DEFAULT says the data is not encoded yet; naming base64 here would make GMime decode it on
    // reading.
    Unref<GMimeDataWrapper> wrapper{g_mime_data_wrapper_new_with_stream(stream.object, GMIME_CONTENT_ENCODING_DEFAULT)};
    g_mime_part_set_content(part, wrapper.object);
}

void addAddresses(GMimeMessage* message, GMimeAddressType type, std::string_view text) {
    const std::string line = oneLineText(text);
    InternetAddressList* parsed = internet_address_list_parse(nullptr, line.c_str());
    if (parsed == nullptr) return;
    // Appending references each address for the message's own list, so the parsed list can be
    // released right after.
    internet_address_list_append(g_mime_message_get_addresses(message, type), parsed);
    g_object_unref(parsed);
}

}  // namespace

std::string oneLineText(std::string_view text) {
    std::string line(text);
    for (char& c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned comparison leaves UTF-8 bytes from 0x80 up alone. Each character is
        // replaced one for one: "Hi\r\nBcc: x" becomes "Hi", two spaces and "Bcc: x". NUL goes
        // too, so c_str() later yields the whole text.
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) c = ' ';
    }
    return line;
}

std::string buildMimeMessage(const MailMessage& message, std::string_view from) {
    initGMime();
    Unref<GMimeMessage> mail{g_mime_message_new(TRUE)};
    if (!from.empty()) addAddresses(mail.object, GMIME_ADDRESS_TYPE_FROM, from);
    for (const std::string& to : message.toRecipients) addAddresses(mail.object, GMIME_ADDRESS_TYPE_TO, to);
    g_mime_message_set_subject(mail.object, oneLineText(message.subject).c_str(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mail.object, now);
    g_date_time_unref(now);
    char* messageId = g_mime_utils_generate_message_id(g_get_host_name());
    g_mime_message_set_message_id(mail.object, messageId);
    g_free(messageId);
    g_mime_object_set_header(GMIME_OBJECT(mail.object), "MIME-Version", "1.0", nullptr);

    Unref<GMimeMultipart> mixed{g_mime_multipart_new_with_subtype("mixed")};
    Unref<GMimeTextPart> text{g_mime_text_part_new_with_subtype(message.isHTML ? "html" : "plain")};
    setContent(GMIME_PART(text.object), message.body);
    g_mime_text_part_set_charset(text.object, "utf-8");
    // GMime picks the encoding by scanning the content, so setContent has to come first. The 7-bit
    // constraint keeps the written body ASCII even when the text is UTF-8.
    g_mime_part_set_content_encoding(
        GMIME_PART(text.object),
        g_mime_part_get_best_content_encoding(GMIME_PART(text.object), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_multipart_add(mixed.object, GMIME_OBJECT(text.object));

    for (const MailAttachment& attachment : message.attachments) {
        const auto [type, subtype] = splitMimeType(attachment.mimeType);
        Unref<GMimePart> part{g_mime_part_new_with_type(type.c_str(), subtype.c_str())};
        setContent(part.object, attachment.data);
        g_mime_object_set_disposition(GMIME_OBJECT(part.object), GMIME_DISPOSITION_ATTACHMENT);
        g_mime_part_set_filename(part.object, oneLineText(attachment.fileName).c_str());
        g_mime_part_set_content_encoding(part.object, GMIME_CONTENT_ENCODING_BASE64);
        g_mime_multipart_add(mixed.object, GMIME_OBJECT(part.object));
    }
    g_mime_message_set_mime_part(mail.object, GMIME_OBJECT(mixed.object));

    GMimeFormatOptions* format = g_mime_format_options_clone(g_mime_format_options_get_default());
    g_mime_format_options_set_newline_format(format, GMIME_NEWLINE_FORMAT_DOS);
    Unref<GMimeStream> out{g_mime_stream_mem_new()};
    g_mime_object_write_to_stream(GMIME_OBJECT(mail.object), format, out.object);
    g_mime_format_options_free(format);
    // The array belongs to the stream; the returned string copies it before out is released.
    const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.object));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace orvo
