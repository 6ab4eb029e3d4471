// The system's clocks: CLOCK_MONOTONIC and the calling thread's resource usage.
#include "platform/base/Clocks.h"

#include <sys/resource.h>
#include <time.h>

namespace orvo {

namespace {

class SystemClocks final : public Clocks {
public:
    int64_t wallMicros() noexcept override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
    }

    int64_t threadCpuMicros() noexcept override {
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
        return micros(usage.ru_utime) + micros(usage.ru_stime);
    }

private:
    static int64_t micros(const timeval& tv) { return static_cast<int64_t>(tv.tv_sec) * 1'000'000 + tv.tv_usec; }
};

// Constant-initialised: the first reading on the render thread takes no initialisation guard.
constinit SystemClocks gSystemClocks;

}  // namespace

Clocks& systemClocks() noexcept { return gSystemClocks; }

}  // namespace orvo
