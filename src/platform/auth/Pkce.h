// The random values and the code challenge of a sign-in with PKCE (RFC 7636).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// bytes in base64url (RFC 4648 section 5) without "=" padding.
std::string base64UrlEncode(std::string_view bytes);

// count random bytes from the kernel (getrandom) in base64url; none when the kernel gives none.
std::optional<std::string> randomBase64Url(size_t count);

// A code verifier: 43 to 128 characters of A-Z a-z 0-9 - . _ ~ (RFC 7636 section 4.1).
bool isValidCodeVerifier(std::string_view verifier);

// The S256 challenge of verifier: base64url(SHA-256(verifier)) without padding.
std::string codeChallengeS256(std::string_view verifier);

// The secrets of one sign-in: the state that ties the return to it and the code verifier.
struct SignInSecrets {
    std::string state;
    std::string codeVerifier;
};

// 32 random bytes each, so 43 characters each; none when no random bytes can be had.
std::optional<SignInSecrets> newSignInSecrets();

}  // namespace orvo
