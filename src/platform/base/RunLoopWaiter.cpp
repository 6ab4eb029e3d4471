// The eventfd waiter of the main loop.
#include "platform/base/RunLoopWaiter.h"

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "platform/base/RunLoopClock.h"

namespace orvo {

void signalEventFd(int eventFd) noexcept {
    const uint64_t one = 1;
    // EAGAIN: the counter is at its limit, which is a pending signal already.
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool drainEventFd(int eventFd) noexcept {
    uint64_t count = 0;
    for (;;) {
        const ssize_t n = ::read(eventFd, &count, sizeof count);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof count) && count > 0;
    }
}

namespace {

// Milliseconds poll(2) waits until deadline on clock: rounded up, so the loop never wakes a
// little early and spins through a pass with nothing due; -1 waits without limit.
int pollTimeoutMs(std::optional<double> deadline, const RunLoopClock& clock) {
    if (!deadline) return -1;
    const double left = *deadline - clock.now();
    if (!(left > 0.0)) return 0;
    constexpr double kMaxWaitMs = 24.0 * 3600.0 * 1000.0;  // one day: far beyond any timer, inside int
    return static_cast<int>(std::ceil(std::fmin(left * 1000.0, kMaxWaitMs)));
}

}  // namespace

void EventFdWaiter::waitUntil(std::optional<double> deadline, std::span<pollfd> watched) {
    // The eventfd first, then the watched descriptors (the loop reads their readiness itself).
    std::vector<pollfd> fds;
    fds.reserve(1 + watched.size());
    fds.push_back({fd_, POLLIN, 0});
    fds.insert(fds.end(), watched.begin(), watched.end());
    const auto count = static_cast<nfds_t>(fds.size());
    auto* scripted = clock_.isScripted() ? dynamic_cast<ScriptedClock*>(&clock_) : nullptr;
    if (scripted != nullptr && deadline) {
        // Scripted time: nothing sleeps; a pending signal or a ready descriptor wins, else the
        // time jumps to the deadline.
        if (::poll(fds.data(), count, 0) <= 0) scripted->set(*deadline);
    } else {
        int rc;
        do {
            rc = ::poll(fds.data(), count, pollTimeoutMs(deadline, clock_));
        } while (rc < 0 && errno == EINTR);
    }
    if (drainEventFd(fd_)) wakeUps_.fetch_add(1, std::memory_order_relaxed);
    waits_.fetch_add(1, std::memory_order_relaxed);
}

void EventFdWaiter::wake() noexcept { signalEventFd(fd_); }

}  // namespace orvo
