// Opening URLs through xdg-open, started with an argument vector.
#include "platform/base/OpenUrl.h"

#include "platform/base/Spawn.h"

#include <cerrno>
#include <sys/wait.h>
#include <thread>

namespace orvo {

std::string urlScheme(std::string_view url) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    std::string scheme;
    for (size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') return i == 0 ? std::string() : scheme;
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool more = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && (i == 0 || !more)) return {};
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        scheme += c;
    }
    return {};
}

bool isOpenableUrl(std::string_view url) {
    if (url.empty() || url.size() > kMaxUrlBytes) return false;
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;  // controls and spaces: no URL, maybe an injection
    }
    const std::string scheme = urlScheme(url);
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") return false;
    return url.size() > scheme.size() + 1;  // something after the colon
}

bool openUrl(std::string_view url, const char* program) {
    if (program == nullptr || !isOpenableUrl(url)) return false;
    pid_t pid = 0;
    if (spawnProgram({program, std::string(url)}, pid) != 0) return false;
    // Reap the child when it ends (xdg-open returns once the browser is asked), so no zombie stays.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace orvo
