// Reading a written message back with GMime's parser, for the mail tests.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <vector>

namespace orvo::test {

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
using ParsedMessage = std::unique_ptr<GMimeMessage, GObjectUnref>;

inline ParsedMessage parseMessage(const std::string& text) {
    g_mime_init();  // counted by GMime: a second call does nothing
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return ParsedMessage(message);
}

// The decoded content of a part.
inline std::string partContent(GMimeObject* object) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content == nullptr) return {};
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string data(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return data;
}

// The parts of the message's multipart/mixed body, in order (the text first).
inline std::vector<GMimeObject*> mixedParts(GMimeMessage* message) {
    std::vector<GMimeObject*> parts;
    GMimeObject* body = g_mime_message_get_mime_part(message);
    if (body == nullptr || !GMIME_IS_MULTIPART(body)) return parts;
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(body)); ++i)
        parts.push_back(g_mime_multipart_get_part(GMIME_MULTIPART(body), i));
    return parts;
}

inline std::string mimeTypeOf(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return std::string(g_mime_content_type_get_media_type(type)) + "/" + g_mime_content_type_get_media_subtype(type);
}

}  // namespace orvo::test
