// Audio format detection: libsndfile first, then the magic bytes of formats it does not read.
#include "platform/audio/AudioFileType.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kFallbackExtension = "wav";

std::string extensionForFormat(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "wav";
        case SF_FORMAT_AIFF: return "aif";
        case SF_FORMAT_AU: return "au";
        case SF_FORMAT_CAF: return "caf";
        case SF_FORMAT_FLAC: return "flac";
        case SF_FORMAT_OGG: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "opus" : "ogg";
        case SF_FORMAT_MPEG: return "mp3";
        case SF_FORMAT_W64: return "w64";
        case SF_FORMAT_RF64: return "rf64";
        default: break;
    }
    SF_FORMAT_INFO info{};
    info.format = major;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.extension != nullptr &&
        info.extension[0] != '\0') {
        return info.extension;
    }
    return kFallbackExtension;
}

// Reads up to size bytes from the start of the file; the count read, or -1.
ssize_t readHead(const std::string& path, uint8_t* out, size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return static_cast<ssize_t>(got);
}

std::string extensionFromMagic(const std::string& path) {
    uint8_t head[12] = {};
    const ssize_t n = readHead(path, head, sizeof head);
    if (n >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) return "m4a";
    if (n >= 2 && head[0] == 0xFF) {
        const bool twelveSyncBits = (head[1] & 0xF0) == 0xF0;
        const uint8_t layer = (head[1] >> 1) & 0x03;
        if (twelveSyncBits && layer == 0) return "aac";            // ADTS: layer is always 00
        if ((head[1] & 0xE0) == 0xE0 && layer != 0) return "mp3";  // MPEG audio frame: 11 sync bits
    }
    if (n >= 3 && std::memcmp(head, "ID3", 3) == 0) return "mp3";
    return kFallbackExtension;
}

}  // namespace

std::string OrvoAudioExtensionFromContent(const std::string& path) {
    // Only regular files: opening a FIFO or device for reading could block or have side effects.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kFallbackExtension;
    SF_INFO info{};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
        sf_close(file);
        return extensionForFormat(info.format);
    }
    return extensionFromMagic(path);
}
