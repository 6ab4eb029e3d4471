// Fuzzes what the sharing sign-in reads from outside: the browser's return, the token endpoint's
// reply, the stored tokens and the configuration file. A return never passes without the
// pending sign-in's state, and every token record read holds an access token.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/auth/OAuthFlow.h"
#include "platform/auth/SharingServiceConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    orvo::SharingServiceConfig config;
    config.authorizeUrl = "https://service.test/connect";
    config.tokenUrl = "https://service.test/token";
    config.clientId = "id";
    orvo::OAuthFlow flow(config);
    if (!flow.beginSignIn()) return 0;
    for (const std::string& url : {text, "orvopro-oa2://oauth?" + text}) {
        if (flow.acceptReturn(url).kind == orvo::ReturnOutcome::Kind::kAccepted) __builtin_trap();
    }

    std::string error;
    if (const auto tokens = orvo::parseTokenReply(text, 1000, error); tokens && tokens->accessToken.empty())
        __builtin_trap();
    if (const auto tokens = orvo::tokensFromStoredText(text); tokens && tokens->accessToken.empty()) __builtin_trap();
    orvo::tokenFailureText(400, text);
    orvo::parseSharingServiceConfig(text, error);
    return 0;
}
