// The main loop: timers, delayed calls, watched descriptors, work posted from other threads, and
// the wait between.
//
// How it works: one thread runs the loop (the main thread). A pass takes, in this order, the
// real-time messages from their fixed ring, the closures posted so far (those they post run in
// the next pass), the watched descriptors that are ready (one poll(2) without waiting, callbacks
// in the order the watches were made), and the timers and delayed calls that are due on the
// loop's clock (earliest first, equal times in the order they were scheduled). Then it tells its
// kBeforeWaiting observers (the window redraws there); when nothing ran and nothing is ready it
// waits through its RunLoopWaiter until the next deadline, a wake-up or a ready descriptor; it
// tells its kAfterWaiting observers (the window reads its events there) and runs what has become
// ready. With no timer scheduled the waiter blocks without limit, so an idle application uses no
// processor time. A backend that waits elsewhere (SDL) polls watchedDescriptors() in a bridge
// thread; every change of the watch set signals the wake fd so that such a bridge looks again.
//
// Threads: post(), postAndWait(), stop() and watchedDescriptors() from any thread but the render
// thread; postRealtime() from the render thread (fixed ring, no lock, no allocation, never
// blocks); everything else, including Timer and DescriptorWatch, on the main thread. Destroy the
// loop on the main thread once no other thread posts to it any more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/BoundedQueue.h"
#include "platform/base/MainQueue.h"
#include "platform/base/RunLoopClock.h"
#include "platform/base/RunLoopWaiter.h"

namespace orvo {

class RunLoop;

// A scheduled action on the main loop, repeating or one-shot. The loop keeps a scheduled timer
// alive; invalidate() unschedules it and releases its action (also from inside the action).
// A one-shot timer is invalid once it has fired.
class Timer {
public:
    using Action = std::function<void(Timer&)>;

    void invalidate() noexcept;
    bool isValid() const noexcept { return valid_; }
    bool repeats() const noexcept { return repeats_; }
    double interval() const noexcept { return interval_; }
    // The time (loop clock, seconds) of the next firing.
    double fireTime() const noexcept { return fireTime_; }

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    friend class RunLoop;
    Timer() = default;

    RunLoop* loop_ = nullptr;
    Action action_;
    const void* target_ = nullptr;  // the target of a delayed call, else null
    double interval_ = 0.0;
    double fireTime_ = 0.0;
    double startTime_ = 0.0;  // a repeating timer fires at startTime_ + k * interval_
    uint64_t fired_ = 0;      // k of the grid point fireTime_ holds
    uint64_t sequence_ = 0;   // order among timers due at the same time
    bool repeats_ = false;
    bool valid_ = false;
};

using TimerPtr = std::shared_ptr<Timer>;

// What a watch waits for, and what its callback is told is ready (a set of flags).
enum class WatchEvents : uint8_t {
    kNone = 0,
    kReadable = 1,
    kWritable = 2,
    // Reported only: hang-up, an error, or a descriptor that is not open. The condition would
    // persist, so the watch ends once its callback has returned.
    kClosed = 4,
};

constexpr WatchEvents operator|(WatchEvents a, WatchEvents b) noexcept {
    return static_cast<WatchEvents>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr WatchEvents operator&(WatchEvents a, WatchEvents b) noexcept {
    return static_cast<WatchEvents>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr bool hasAny(WatchEvents set, WatchEvents flags) noexcept { return (set & flags) != WatchEvents::kNone; }

// A descriptor watched by the main loop: its callback runs on the main thread in each pass in
// which the descriptor is ready for what the watch waits for (level-triggered: read or write
// until it would block, or change the interest). The loop keeps a watch alive; invalidate()
// stops it and releases its callback (also from inside a callback, its own or another's). The
// descriptor stays the caller's: invalidate the watch before closing it.
class DescriptorWatch {
public:
    using Callback = std::function<void(DescriptorWatch&, WatchEvents ready)>;

    void invalidate() noexcept;
    bool isValid() const noexcept { return valid_; }
    int fd() const noexcept { return fd_; }
    WatchEvents events() const noexcept { return events_; }
    // Changes what the watch waits for (kReadable, kWritable, both, or kNone to pause it).
    void setEvents(WatchEvents events);

    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

private:
    friend class RunLoop;
    DescriptorWatch() = default;

    RunLoop* loop_ = nullptr;
    Callback callback_;
    int fd_ = -1;
    WatchEvents events_ = WatchEvents::kNone;
    bool valid_ = false;
};

using DescriptorWatchPtr = std::shared_ptr<DescriptorWatch>;

// When the loop calls its observers.
enum class RunLoopActivity {
    kBeforeWaiting,  // nothing more is ready: the loop is about to sleep
    kAfterWaiting,   // the wait has ended (an event, a post, a due timer or an early return)
};

// A real-time message: a plain function, a context pointer and a small payload copied by value.
inline constexpr size_t kRtPayloadBytes = 48;  // room for a few numbers or a small record
inline constexpr uint64_t kRtRingCapacity = 256;  // messages waiting at most; power of two

using RtFunction = void (*)(void* context, const void* payload);

class RunLoop final : public MainQueue {
public:
    // Builds the waiter for the loop's eventfd and clock; null gives the default EventFdWaiter.
    using WaiterFactory = std::function<std::unique_ptr<RunLoopWaiter>(int wakeFd, RunLoopClock& clock)>;

    // The constructing thread is the main thread until run() or runOnce() is called elsewhere.
    explicit RunLoop(RunLoopClock& clock = systemUpTimeClock(), WaiterFactory makeWaiter = nullptr);
    // Closures still posted are dropped; threads waiting in postAndWait are released (false).
    ~RunLoop() override;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The application's main loop, when one is set (the application sets it at start).
    static RunLoop* main() noexcept;
    static void setMain(RunLoop* loop) noexcept;

    // ---- time
    RunLoopClock& clock() const noexcept { return clock_; }
    double now() const noexcept { return clock_.now(); }

    // ---- running (main thread)
    // Runs passes until stop(). Returns at once when stop() was called before.
    void run();
    // Ends run() after the current pass; callable from any thread. A later run() clears it.
    void stop() noexcept;
    bool isStopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
    // One pass (see above); it waits only when mayWait. The number of messages, closures and
    // timer firings run.
    size_t runOnce(bool mayWait);
    // Runs what is ready now, without waiting (a pass of runOnce(false), observers included).
    size_t runDue() { return runOnce(false); }
    // The earliest firing time of a scheduled timer or delayed call; none when there is none.
    std::optional<double> nextDeadline() const;
    // True on the thread that runs the loop.
    bool isMainThread() const noexcept;

    // Observers run on the main thread at the given activity; remove by the returned id.
    int addObserver(RunLoopActivity activity, std::function<void()> callback);
    void removeObserver(int id);

    // ---- timers and delayed calls (main thread)
    // Schedules action every interval seconds (at least 1 ms) from now; repeating timers keep
    // their schedule (start + k * interval) however late an action runs, and skip the firings
    // that a long pause missed.
    TimerPtr scheduleTimer(double interval, bool repeats, Timer::Action action);
    // Runs work once, delay seconds from now (0 and below: in the next pass after the posts).
    // target (may be null) identifies the call for cancelPerforms; it is never dereferenced.
    void performAfter(double delay, const void* target, std::function<void()> work);
    // Cancels every delayed call of target not yet run; the number cancelled.
    size_t cancelPerforms(const void* target);
    // Timers and delayed calls scheduled and not yet fired or invalidated.
    size_t scheduledCount() const noexcept { return schedule_.size(); }

    // ---- watched descriptors (main thread)
    // Calls callback on the main thread whenever fd is ready for events (kReadable and/or
    // kWritable), or with kClosed (see WatchEvents) once, after which the watch ends. A watch
    // made inside a callback is first polled once the callbacks running now are done.
    DescriptorWatchPtr watchDescriptor(int fd, WatchEvents events, DescriptorWatch::Callback callback);
    // Watches that have not been invalidated.
    size_t watchCount() const noexcept { return watches_.size(); }
    // The watched descriptors with their poll(2) events (paused watches left out), for a bridge
    // thread that waits on them in place of the waiter. Any thread but the render thread.
    std::vector<pollfd> watchedDescriptors() const;

    // ---- posting
    // Runs work on the main thread in a later pass; closures run in the order posted. Any
    // thread but the render thread (this may allocate and lock).
    void post(std::function<void()> work) override;
    // Runs work on the main thread and returns once it has run: at once when called on the main
    // thread (so the main thread never waits for itself). False when the loop was destroyed
    // before running it. Never call it while holding a lock that the main thread takes.
    bool postAndWait(std::function<void()> work);
    // Ends waiting for the main thread, for a shutdown that must not wait on a worker that waits
    // on it: every thread waiting in postAndWait returns false at once, its work never runs, and
    // later postAndWait calls return false without posting. Plain posts go on. Main thread.
    void releaseWaiters();
    bool waitersReleased() const;

    // Render thread: queues fn(context, payload) for the main thread, copying size bytes of
    // payload (at most kRtPayloadBytes) into a fixed ring, and signals the eventfd. No lock, no
    // allocation, never blocks; false when the ring is full or the payload too large (nothing
    // is queued then).
    bool postRealtime(RtFunction fn, void* context, const void* payload = nullptr, size_t size = 0) noexcept;

    // Typed form: fn receives a copy of value.
    template <typename T>
    bool postRealtime(void (*fn)(void* context, const T& value), void* context, const T& value) noexcept {
        static_assert(std::is_trivially_copyable_v<T>, "real-time payloads are copied bytewise");
        static_assert(sizeof(T) + sizeof(fn) <= kRtPayloadBytes, "real-time payload too large");
        // The payload carries the typed function after the value; a plain trampoline calls it.
        unsigned char bytes[sizeof(T) + sizeof(fn)];
        std::memcpy(bytes, &value, sizeof(T));
        std::memcpy(bytes + sizeof(T), &fn, sizeof(fn));
        return postRealtime(&typedTrampoline<T>, context, bytes, sizeof bytes);
    }

    // Closures posted and not yet run. Any thread.
    size_t postedCount() const;

    // Real-time messages refused so far because the ring was full.
    uint64_t realtimeDropped() const noexcept { return rtDropped_.load(std::memory_order_relaxed); }

    // The eventfd that real-time posts signal (and the default waiter's wake()). A backend that
    // cannot poll it bridges it (poll it in a thread, then wake its own waiter).
    // Drain it (drainEventFd) after each signal, or it stays readable.
    int wakeFd() const noexcept { return wakeFd_; }
    RunLoopWaiter& waiter() noexcept { return *waiter_; }

private:
    struct RtMessage {
        RtFunction fn;
        void* context;
        alignas(std::max_align_t) unsigned char payload[kRtPayloadBytes];
    };
    struct PendingWait;

    template <typename T>
    static void typedTrampoline(void* context, const void* payload) {
        // A trivially copyable T comes to life in storage its bytes are copied into.
        alignas(T) unsigned char storage[sizeof(T)];
        void (*fn)(void*, const T&) = nullptr;
        std::memcpy(storage, payload, sizeof(T));
        std::memcpy(&fn, static_cast<const unsigned char*>(payload) + sizeof(T), sizeof(fn));
        fn(context, *std::launder(reinterpret_cast<const T*>(storage)));
    }

    friend class Timer;
    friend class DescriptorWatch;
    void unschedule(double fireTime, uint64_t sequence);
    void schedule(const TimerPtr& timer);
    void unwatch(const DescriptorWatch* watch);
    void publishWatchSet();
    size_t runRealtime();
    size_t runPosted();
    size_t runWatches();
    size_t runTimers();
    void notify(RunLoopActivity activity);

    RunLoopClock& clock_;
    int wakeFd_ = -1;
    std::unique_ptr<RunLoopWaiter> waiter_;
    std::atomic<std::thread::id> mainThread_;
    std::atomic<bool> stopped_{false};

    // Real-time ring: rtSignalled_ spares the eventfd write when a signal is already pending.
    BoundedQueue<RtMessage, kRtRingCapacity> rtRing_;
    std::atomic<bool> rtSignalled_{false};
    std::atomic<uint64_t> rtDropped_{0};

    mutable std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::shared_ptr<PendingWait>> waiting_;  // postAndWait callers, released at destruction
    bool closed_ = false;           // destroyed: nothing more is taken
    bool waitsReleased_ = false;    // releaseWaiters: postAndWait is refused

    // Timers by (fire time, sequence): the earliest first.
    std::map<std::pair<double, uint64_t>, TimerPtr> schedule_;
    uint64_t nextSequence_ = 0;

    // Watches in the order they were made; watchSet_ is their poll(2) form, copied under
    // watchMutex_ for a bridge thread.
    std::vector<DescriptorWatchPtr> watches_;
    mutable std::mutex watchMutex_;
    std::vector<pollfd> watchSet_;

    struct Observer {
        int id;
        RunLoopActivity activity;
        std::shared_ptr<std::function<void()>> callback;
    };
    std::vector<Observer> observers_;
    int nextObserverId_ = 1;
};

// Runs loop on a scripted clock up to time t: sets the clock to each deadline in turn (timers
// and delayed calls fire at their exact times) and runs what is due; ends with the clock at t.
// The number of items run.
size_t runScriptedUntil(RunLoop& loop, ScriptedClock& clock, double t);

}  // namespace orvo
