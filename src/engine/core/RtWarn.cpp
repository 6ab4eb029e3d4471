// The queue of fixed real-time diagnostics and its drain.
#include "engine/core/RtWarn.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/base/BoundedQueue.h"

namespace orvo {

namespace {

// Carries pointers to diagnostic texts from threads that must not wait to whichever thread drains
// them. rtWarn pushes or counts a drop; rtWarnDrain pops until the queue is empty, called
// directly, by the background loop or by the Drainer's destructor at exit.
BoundedQueue<const char*, 256> queue;
std::atomic<uint64_t> dropped{0};

struct Drainer {
    std::atomic<bool> stop{false};
    std::thread thread;
    ~Drainer() {
        if (thread.joinable()) {
            // Set before the join, which would otherwise wait forever; a sleeping loop notices it
            // only after its 50 ms.
            stop = true;
            thread.join();
        }
        // Runs after the join to take texts queued since the loop's last pass.
        rtWarnDrain();
    }
};

Drainer& drainer() {
    static Drainer d;
    return d;
}

}  // namespace

void rtWarn(const char* fixedText) noexcept {
    if (!queue.push(fixedText)) dropped.fetch_add(1, std::memory_order_relaxed);
}

size_t rtWarnDrain(void (*sink)(const char*)) {
    size_t n = 0;
    const char* text = nullptr;
    while (queue.pop(text)) {
        ++n;
        if (sink) {
            sink(text);
        } else {
            ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
            (void)ignored;
        }
    }
    return n;
}

uint64_t rtWarnDropped() noexcept { return dropped.load(std::memory_order_relaxed); }

void rtWarnStartDrainThread() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The thread may keep this reference because the static Drainer joins it before going
        // away.
        Drainer& d = drainer();
        d.thread = std::thread([&d] {
            while (!d.stop.load()) {
                rtWarnDrain();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    });
}

}  // namespace orvo
