// Compressed Base64 coding and decoding.
#include "engine/core/Base64Coding.h"

#include <zlib.h>

namespace orvo {

namespace {

// Packs bytes as zlib data in four-character groups and unpacks them again. The compressed bytes
// are padded with zeros to whole groups of three, and decoding needs no length field for this,
// because inflate stops at the end of the stream and leaves the rest unread. Decoding maps the
// characters back to bytes first and then inflates into a growing buffer; the string variants only
// convert types around the byte functions.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";

// Every character outside the alphabet's first 63 reads as 63, as "-" does ("/" included).
uint32_t charValue(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0') + 52;
    if (c == '+') return 62;
    return 63;
}

}  // namespace

std::optional<std::string> compressBytesToBase64(const uint8_t* bytes, size_t n) {
    uLongf c = compressBound(static_cast<uLong>(n));
    std::vector<uint8_t> z(static_cast<size_t>(c) + 2, 0);  // room for the zero padding
    // On entry c is the room for compressed data, on return the compressed size. Empty input gets
    // a valid pointer, as the caller's may be null.
    if (compress2(z.data(), &c, n ? bytes : reinterpret_cast<const Bytef*>(""), static_cast<uLong>(n),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    // Rounds up to a multiple of 3: 10 compressed bytes become 12 and give 16 characters.
    const size_t padded = (static_cast<size_t>(c) + 2) / 3 * 3;
    std::string out;
    out.reserve(padded / 3 * 4);
    // Three bytes split into four 6-bit indexes: 0x00 0x10 0x83 gives 0, 1, 2, 3, written ABCD.
    for (size_t i = 0; i < padded; i += 3) {
        const uint32_t b0 = z[i], b1 = z[i + 1], b2 = z[i + 2];
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        out += kAlphabet[((b1 & 15) << 2) + (b2 >> 6)];
        out += kAlphabet[b2 & 63];
    }
    return out;
}

std::optional<std::string> compressStrToBase64(std::string_view text) {
    return compressBytesToBase64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::optional<std::vector<uint8_t>> uncompressBytesFromBase64(std::string_view text) {
    if (text.size() % 4 == 1 && text.back() == '\n') text.remove_suffix(1);
    if (text.size() % 4 != 0) return std::nullopt;

    std::vector<uint8_t> z(text.size() / 4 * 3);
    for (size_t i = 0, o = 0; i < text.size(); i += 4, o += 3) {
        const uint32_t v0 = charValue(text[i]), v1 = charValue(text[i + 1]);
        const uint32_t v2 = charValue(text[i + 2]), v3 = charValue(text[i + 3]);
        z[o] = static_cast<uint8_t>((v0 << 2) | (v1 >> 4));
        z[o + 1] = static_cast<uint8_t>(((v1 & 15) << 4) | (v2 >> 2));
        z[o + 2] = static_cast<uint8_t>(((v2 & 3) << 6) | v3);
    }

    // Streaming inflate with geometric growth and a hard cap, so a small "bomb" costs little.
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return std::nullopt;
    // Starts at four times the compressed size plus 256, so 30 bytes get 376, and never above the
    // cap.
    std::vector<uint8_t> out(z.size() * 4 + 256 < kMaxUncompressedCoding ? z.size() * 4 + 256 : kMaxUncompressedCoding);
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    size_t produced = 0;
    int rc = Z_OK;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= kMaxUncompressedCoding) {
                // Full at the cap: only acceptable when the stream ends exactly here.
                uint8_t probe;
                s.next_out = &probe;
                s.avail_out = 1;
                rc = inflate(&s, Z_NO_FLUSH);
                // An untouched probe byte means the stream ended without further output; one byte
                // more would exceed the cap.
                if (rc == Z_STREAM_END && s.avail_out == 1) break;
                rc = Z_MEM_ERROR;
                break;
            }
            out.resize(out.size() * 2 < kMaxUncompressedCoding ? out.size() * 2 : kMaxUncompressedCoding);
        }
        s.next_out = out.data() + produced;
        s.avail_out = static_cast<uInt>(out.size() - produced);
        rc = inflate(&s, Z_NO_FLUSH);
        produced = out.size() - s.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && s.avail_out != 0) break;  // input ended before the stream did
        // Z_BUF_ERROR with a full buffer is not final: the next round grows the buffer and
        // continues.
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    // Each way out of the loop comes through here, so zlib's state is freed on failure too.
    inflateEnd(&s);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

std::optional<std::string> uncompressStrFromBase64(std::string_view text) {
    auto bytes = uncompressBytesFromBase64(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace orvo
