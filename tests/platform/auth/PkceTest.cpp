// PKCE: base64url, the S256 challenge of RFC 7636's example, verifiers and fresh secrets.
#include "platform/auth/Pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace orvo {
namespace {

TEST(Pkce, Base64UrlHasNoPaddingAndTheUrlSafeAlphabet) {
    // Three bytes give four characters, a rest of one byte gives two and a rest of two gives
    // three. The last row is 111110 111111 1111 in bits, padded with two zero bits: indexes 62, 63
    // and 60, thus "-", "_" and "8".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},  // "+/8=" in standard Base64
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64UrlEncode(bytes), text) << text;
}

TEST(Pkce, ChallengeOfTheRfc7636Example) {
    // RFC 7636, Appendix B.
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    EXPECT_TRUE(isValidCodeVerifier(verifier));
    EXPECT_EQ(codeChallengeS256(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The rows sit on both sides of the limits: 43 and 128 characters pass, 42 and 129 do not. The "+"
// and "=" rows have a valid length of 43, so the character alone refuses them.
TEST(Pkce, VerifierLengthAndAlphabet) {
    const std::pair<std::string, bool> cases[] = {
        {std::string(42, 'a'), false}, {std::string(43, 'a'), true},   {std::string(128, '~'), true},
        {std::string(129, 'a'), false}, {std::string(42, 'a') + "+", false}, {std::string(42, 'a') + "=", false},
        {std::string(40, 'a') + "-._", true},
    };
    for (const auto& [verifier, valid] : cases) EXPECT_EQ(isValidCodeVerifier(verifier), valid) << verifier;
}

TEST(Pkce, EverySignInHasFreshValidSecrets) {
    // States and verifiers share one set, so a state equal to any verifier would fail as well as a
    // repeated one.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto secrets = newSignInSecrets();
        ASSERT_TRUE(secrets);
        EXPECT_EQ(secrets->state.size(), 43u);  // 32 bytes
        EXPECT_TRUE(isValidCodeVerifier(secrets->codeVerifier));
        EXPECT_TRUE(seen.insert(secrets->state).second);
        EXPECT_TRUE(seen.insert(secrets->codeVerifier).second);
    }
}

}  // namespace
}  // namespace orvo
