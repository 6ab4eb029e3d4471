// A private Xvfb for one test, on a display number the server picks itself (-displayfd), so
// that tests running at the same time never meet on one display.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"

namespace orvo::test {

class XvfbServer {
public:
    // Starts the server at binary (ChildProcess::findOnPath("Xvfb")) with one screen of size
    // ("1024x768x24"); false when it did not report its display within kStartSeconds.
    bool start(const std::string& binary, const std::string& screen = "1024x768x24") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        // The server writes its display number to fd 3 once it accepts clients.
        const bool started = process_.start(binary, {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"},
                                            {{fds[1], 3}});
        ::close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (started && number.find('\n') == std::string::npos && ::poll(&pfd, 1, kStartSeconds * 1000) > 0) {
            char buf[32];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;  // the server ended
            number.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
        if (!started || number.empty()) {
            process_.stop();
            return false;
        }
        display_ = ":" + number;
        return true;
    }

    const std::string& display() const { return display_; }

    // Points SDL at this server for the life of env.
    void useForSdl(ScopedEnv& env) const {
        env.set("DISPLAY", display_);
        env.set("SDL_VIDEODRIVER", "x11");
        env.set("SDL_AUDIODRIVER", "dummy");
        // SDL's software renderer: no OpenGL driver is loaded into the test process (Mesa's JIT
        // keeps allocations that LeakSanitizer cannot attribute once the driver is unloaded).
        env.set("SDL_RENDER_DRIVER", "software");
        env.set("SDL_FRAMEBUFFER_ACCELERATION", "0");
    }

private:
    static constexpr int kStartSeconds = 20;  // generous: the machine may be busy

    ChildProcess process_;
    std::string display_;
};

}  // namespace orvo::test
