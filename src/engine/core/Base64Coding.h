// Compressed Base64: zlib data written with the system's own Base64 alphabet ending in "+" and "-".
//
// No "=" padding and no line breaks: the zlib stream is padded with zero bytes to a multiple
// of 3, so the text length is always a multiple of 4. Patch files, patch links, programs inside
// MIDI files and data blobs of bank files carry this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// Decoding refuses to produce more than this; program codings are a few kilobytes.
constexpr size_t kMaxUncompressedCoding = 1u << 20;

// The compressed Base64 text of the bytes; none when compression fails.
std::optional<std::string> compressBytesToBase64(const uint8_t* bytes, size_t length);
std::optional<std::string> compressStrToBase64(std::string_view text);

// The bytes a compressed Base64 text stands for; none when the text is malformed, is not a
// zlib stream, or would decompress to more than kMaxUncompressedCoding bytes.
// One trailing LF is ignored; "/" reads as "-".
std::optional<std::vector<uint8_t>> uncompressBytesFromBase64(std::string_view text);
std::optional<std::string> uncompressStrFromBase64(std::string_view text);

}  // namespace orvo
