// Opening URLs through xdg-open, started with posix_spawn and an argument vector.
#include "platform/base/OpenUrl.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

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
    std::string prog(program);
    std::string arg(url);
    std::array<char*, 3> argv{prog.data(), arg.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The child reads nothing from us, and starts with default signal handling and no blocked
    // signals, whatever the thread that opens the URL has set.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, prog.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reap the child when it ends (xdg-open returns once the browser is asked), so no zombie stays.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::string urlForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace orvo
