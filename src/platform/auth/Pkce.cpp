// PKCE values: kernel randomness, base64url, SHA-256 from GLib.
#include "platform/auth/Pkce.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace orvo {
namespace {

// 32 bytes (256 bits) of randomness per value, as RFC 7636 section 7.1 recommends.
constexpr size_t kSecretBytes = 32;

}  // namespace

// Each three bytes form one 24-bit number that is cut into four 6-bit digits; one byte left over
// gives two characters and two give three. "M" (0x4D) becomes 0x4D0000, whose top digits are 19
// and 16, so "TQ".
std::string base64UrlEncode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts through unsigned char matter where char is signed: a byte such as 0xFF would
        // otherwise extend into the bits of its neighbours.
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[v >> 18 & 63];
        text += kAlphabet[v >> 12 & 63];
        text += kAlphabet[v >> 6 & 63];
        text += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        text += kAlphabet[v >> 18 & 63];
        text += kAlphabet[v >> 12 & 63];
        if (rest == 2) text += kAlphabet[v >> 6 & 63];
    }
    return text;
}

std::optional<std::string> randomBase64Url(size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues from what it has
    // got; a signal before any byte came is simply tried again.
    while (got < count) {
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    return base64UrlEncode(bytes);
}

bool isValidCodeVerifier(std::string_view verifier) {
    // The lower bound is just what 32 random bytes encode to: ten full groups give 40 characters
    // and the two bytes left give 3.
    if (verifier.size() < 43 || verifier.size() > 128) return false;
    for (const char c : verifier) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~';
        if (!ok) return false;
    }
    return true;
}

// The hash is taken over the verifier's characters, not over the random bytes behind them, because
// the token endpoint receives and hashes that same text.
std::string codeChallengeS256(std::string_view verifier) {
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(verifier.data()), static_cast<gssize>(verifier.size()));
    std::vector<guint8> digest(32);
    // length goes in as the room in digest and comes back as the number of bytes written.
    gsize length = digest.size();
    g_checksum_get_digest(sum, digest.data(), &length);
    g_checksum_free(sum);
    return base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

std::optional<SignInSecrets> newSignInSecrets() {
    // The two values are drawn separately: the state travels in the page's URL, and nothing about
    // the verifier may be worked out from it.
    auto state = randomBase64Url(kSecretBytes);
    auto verifier = randomBase64Url(kSecretBytes);
    if (!state || !verifier) return std::nullopt;
    return SignInSecrets{std::move(*state), std::move(*verifier)};
}

}  // namespace orvo
