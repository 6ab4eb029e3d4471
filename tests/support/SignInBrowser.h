// The browser of a sign-in test: asks the mock service for the sign-in page and answers the
// Location of its redirect, the return URL the application would be opened with.
#pragma once

#include <string>

#include "platform/base/RunLoop.h"
#include "support/HttpTestClient.h"
#include "support/MockSharingService.h"

namespace orvo::test {

// The Location the mock answers pageUrl (one of its own URLs) with; empty when it sends none.
inline std::string followSignInPage(RunLoop& loop, const MockSharingService& mock, const std::string& pageUrl) {
    HttpTestClient browser(loop, mock.port());
    const std::string target = pageUrl.substr(mock.origin().size());
    const HttpResponse reply = browser.exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const size_t at = reply.headers.find("Location: ");
    if (at == std::string::npos) return {};
    const size_t end = reply.headers.find("\r\n", at);
    return reply.headers.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
}

}  // namespace orvo::test
