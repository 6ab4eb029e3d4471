// Sums and differences of second-and-microsecond times, computed in 64 bits.
#include "platform/base/OrvoTimeval.h"

#include <ctime>

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;

// Seconds beyond the int32_t range wrap, as the 32-bit fields do.
OrvoTimeval makeTimeval(int64_t seconds, int64_t microseconds) {
    return {static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds)};
}

}  // namespace

OrvoTimeval OrvoTimevalAdd(OrvoTimeval a, OrvoTimeval b) {
    int64_t seconds = int64_t{a.seconds} + b.seconds;
    int64_t micros = int64_t{a.microseconds} + b.microseconds;
    if (micros >= kMicrosPerSecond) {
        seconds += micros / kMicrosPerSecond;
        micros %= kMicrosPerSecond;
    }
    return makeTimeval(seconds, micros);
}

OrvoTimeval OrvoTimevalDiff(OrvoTimeval a, OrvoTimeval b) {
    const int64_t seconds = int64_t{b.seconds} - a.seconds;
    if (b.microseconds >= a.microseconds) return makeTimeval(seconds, int64_t{b.microseconds} - a.microseconds);
    // Borrow: e + 1 is the shortfall in microseconds, one second per full million and one more.
    const int64_t e = int64_t{a.microseconds} - b.microseconds - 1;
    return makeTimeval(seconds - e / kMicrosPerSecond - 1, kMicrosPerSecond - 1 - e % kMicrosPerSecond);
}

OrvoTimeval OrvoTimevalNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return makeTimeval(now.tv_sec, now.tv_nsec / 1000);
}
