// The main loop: its passes, the timer schedule, watched descriptors, posted closures and the
// real-time ring.
#include "platform/base/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace orvo {

namespace {

constexpr double kMinTimerInterval = 0.001;  // seconds; shorter intervals would spin the loop

std::atomic<RunLoop*> gMainLoop{nullptr};

}  // namespace

// ---- Timer

void Timer::invalidate() noexcept {
    if (!valid_) return;
    valid_ = false;
    RunLoop* loop = loop_;
    loop_ = nullptr;
    // Releasing the action may drop the last outside reference to this timer: the schedule's
    // reference (or the firing pass's) keeps it alive until unschedule below is done.
    Action released = std::move(action_);
    action_ = nullptr;
    if (loop != nullptr) loop->unschedule(fireTime_, sequence_);
}

// ---- DescriptorWatch

void DescriptorWatch::invalidate() noexcept {
    if (!valid_) return;
    valid_ = false;
    RunLoop* loop = loop_;
    loop_ = nullptr;
    // As with Timer: the loop's reference (or the running pass's) keeps this alive meanwhile.
    Callback released = std::move(callback_);
    callback_ = nullptr;
    if (loop != nullptr) loop->unwatch(this);
}

void DescriptorWatch::setEvents(WatchEvents events) {
    events = events & (WatchEvents::kReadable | WatchEvents::kWritable);
    if (!valid_ || events == events_) return;
    events_ = events;
    if (loop_ != nullptr) loop_->publishWatchSet();
}

// ---- RunLoop

struct RunLoop::PendingWait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;

    void finish(bool didRun) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            ran = didRun;
        }
        done.notify_all();
    }
};

RunLoop::RunLoop(RunLoopClock& clock, WaiterFactory makeWaiter) : clock_(clock), mainThread_(std::this_thread::get_id()) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd for the main loop");
    if (makeWaiter) waiter_ = makeWaiter(wakeFd_, clock_);
    if (!waiter_) waiter_ = std::make_unique<EventFdWaiter>(wakeFd_, clock_);
}

RunLoop::~RunLoop() {
    RunLoop* self = this;
    gMainLoop.compare_exchange_strong(self, nullptr);

    std::deque<std::function<void()>> dropped;
    std::vector<std::shared_ptr<PendingWait>> released;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        closed_ = true;
        dropped.swap(posted_);
        released.swap(waiting_);
    }
    for (auto& wait : released) wait->finish(false);
    dropped.clear();

    // Timers outlive the loop only as handles: they become invalid and let go of their actions.
    auto timers = std::move(schedule_);
    schedule_.clear();
    for (auto& [key, timer] : timers) {
        timer->loop_ = nullptr;
        timer->invalidate();
    }
    timers.clear();

    auto watches = std::move(watches_);
    watches_.clear();
    for (auto& watch : watches) {
        watch->loop_ = nullptr;
        watch->invalidate();
    }
    watches.clear();

    waiter_.reset();
    ::close(wakeFd_);
}

RunLoop* RunLoop::main() noexcept { return gMainLoop.load(std::memory_order_acquire); }

void RunLoop::setMain(RunLoop* loop) noexcept { gMainLoop.store(loop, std::memory_order_release); }

bool RunLoop::isMainThread() const noexcept {
    return mainThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void RunLoop::run() {
    mainThread_.store(std::this_thread::get_id(), std::memory_order_release);
    while (!stopped_.load(std::memory_order_acquire)) runOnce(true);
    stopped_.store(false, std::memory_order_release);
}

void RunLoop::stop() noexcept {
    stopped_.store(true, std::memory_order_release);
    waiter_->wake();
}

size_t RunLoop::runOnce(bool mayWait) {
    mainThread_.store(std::this_thread::get_id(), std::memory_order_release);
    size_t ran = runRealtime() + runPosted() + runWatches() + runTimers();
    notify(RunLoopActivity::kBeforeWaiting);
    if (mayWait && ran == 0 && !stopped_.load(std::memory_order_acquire)) {
        // The observers may have posted or scheduled something; only an idle loop sleeps.
        bool ready = rtSignalled_.load() || nextDeadline().value_or(INFINITY) <= clock_.now();
        if (!ready) {
            std::lock_guard<std::mutex> lock(postMutex_);
            ready = !posted_.empty();
        }
        if (!ready) {
            std::vector<pollfd> watched;
            {
                std::lock_guard<std::mutex> lock(watchMutex_);
                watched = watchSet_;
            }
            waiter_->waitUntil(nextDeadline(), watched);
        }
    }
    notify(RunLoopActivity::kAfterWaiting);
    ran += runRealtime() + runPosted() + runWatches() + runTimers();
    return ran;
}

std::optional<double> RunLoop::nextDeadline() const {
    if (schedule_.empty()) return std::nullopt;
    return schedule_.begin()->first.first;
}

int RunLoop::addObserver(RunLoopActivity activity, std::function<void()> callback) {
    const int id = nextObserverId_++;
    observers_.push_back({id, activity, std::make_shared<std::function<void()>>(std::move(callback))});
    return id;
}

void RunLoop::removeObserver(int id) {
    std::erase_if(observers_, [id](const Observer& o) { return o.id == id; });
}

void RunLoop::notify(RunLoopActivity activity) {
    if (observers_.empty()) return;
    // A copy: observers may add or remove observers while they run.
    std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> calls;
    for (const Observer& o : observers_)
        if (o.activity == activity) calls.emplace_back(o.id, o.callback);
    for (auto& [id, callback] : calls) {
        const int wanted = id;
        const bool present = std::any_of(observers_.begin(), observers_.end(), [wanted](const Observer& o) { return o.id == wanted; });
        if (present && *callback) (*callback)();
    }
}

// ---- timers and delayed calls

void RunLoop::schedule(const TimerPtr& timer) {
    timer->sequence_ = nextSequence_++;
    schedule_.emplace(std::make_pair(timer->fireTime_, timer->sequence_), timer);
}

void RunLoop::unschedule(double fireTime, uint64_t sequence) {
    auto it = schedule_.find(std::make_pair(fireTime, sequence));
    if (it == schedule_.end()) return;
    TimerPtr keep = std::move(it->second);  // destroyed after the map no longer refers to it
    schedule_.erase(it);
}

TimerPtr RunLoop::scheduleTimer(double interval, bool repeats, Timer::Action action) {
    TimerPtr timer(new Timer());
    timer->loop_ = this;
    timer->action_ = std::move(action);
    timer->interval_ = std::isfinite(interval) ? std::fmax(interval, kMinTimerInterval) : kMinTimerInterval;
    timer->repeats_ = repeats;
    timer->startTime_ = clock_.now();
    timer->fireTime_ = timer->startTime_ + timer->interval_;
    timer->fired_ = 1;  // fireTime_ is the grid's first point
    timer->valid_ = true;
    schedule(timer);
    return timer;
}

void RunLoop::performAfter(double delay, const void* target, std::function<void()> work) {
    TimerPtr timer(new Timer());
    timer->loop_ = this;
    timer->action_ = [work = std::move(work)](Timer&) {
        if (work) work();
    };
    timer->target_ = target;
    timer->interval_ = std::isfinite(delay) && delay > 0.0 ? delay : 0.0;
    timer->startTime_ = clock_.now();
    timer->fireTime_ = timer->startTime_ + timer->interval_;
    timer->valid_ = true;
    schedule(timer);
}

size_t RunLoop::cancelPerforms(const void* target) {
    if (target == nullptr) return 0;
    std::vector<TimerPtr> cancelled;
    for (const auto& [key, timer] : schedule_)
        if (timer->target_ == target) cancelled.push_back(timer);
    // Invalidating releases the closures, whose destructors may call back into the loop.
    for (auto& timer : cancelled) timer->invalidate();
    return cancelled.size();
}

size_t RunLoop::runTimers() {
    if (schedule_.empty()) return 0;
    const double now = clock_.now();
    // What was due when the pass began and scheduled before it: a call scheduled by an action
    // runs in a later pass, so a zero-delay call that reschedules itself cannot hold the loop.
    const uint64_t sequenceLimit = nextSequence_;
    std::vector<TimerPtr> due;
    for (const auto& [key, timer] : schedule_) {
        if (key.first > now) break;
        if (key.second < sequenceLimit) due.push_back(timer);
    }
    size_t ran = 0;
    for (TimerPtr& timer : due) {
        if (!timer->valid_ || timer->loop_ != this) continue;  // invalidated by an earlier action
        unschedule(timer->fireTime_, timer->sequence_);
        if (timer->repeats_) {
            // The next firing on the timer's own grid after now: late actions do not shift it. The
            // grid point after the one firing now at the least, even when rounding puts now a
            // hair before that point.
            const double elapsed = now - timer->startTime_;
            uint64_t k = static_cast<uint64_t>(std::floor(elapsed / timer->interval_)) + 1;
            if (k <= timer->fired_) k = timer->fired_ + 1;
            timer->fired_ = k;
            timer->fireTime_ = timer->startTime_ + static_cast<double>(k) * timer->interval_;
            schedule(timer);
        } else {
            timer->valid_ = false;
            timer->loop_ = nullptr;
        }
        Timer::Action action = std::move(timer->action_);
        timer->action_ = nullptr;
        if (action) action(*timer);
        ++ran;
        // Give the action back unless the timer was invalidated or is a spent one-shot.
        if (timer->valid_ && !timer->action_) timer->action_ = std::move(action);
    }
    return ran;
}

// ---- watched descriptors

namespace {

short pollEvents(WatchEvents events) {
    short out = 0;
    if (hasAny(events, WatchEvents::kReadable)) out |= POLLIN;
    if (hasAny(events, WatchEvents::kWritable)) out |= POLLOUT;
    return out;
}

}  // namespace

DescriptorWatchPtr RunLoop::watchDescriptor(int fd, WatchEvents events, DescriptorWatch::Callback callback) {
    DescriptorWatchPtr watch(new DescriptorWatch());
    watch->loop_ = this;
    watch->callback_ = std::move(callback);
    watch->fd_ = fd;
    watch->events_ = events & (WatchEvents::kReadable | WatchEvents::kWritable);
    watch->valid_ = true;
    watches_.push_back(watch);
    publishWatchSet();
    return watch;
}

void RunLoop::unwatch(const DescriptorWatch* watch) {
    auto it = std::find_if(watches_.begin(), watches_.end(), [watch](const DescriptorWatchPtr& w) { return w.get() == watch; });
    if (it == watches_.end()) return;
    DescriptorWatchPtr keep = std::move(*it);  // destroyed after the list no longer refers to it
    watches_.erase(it);
    publishWatchSet();
}

void RunLoop::publishWatchSet() {
    std::vector<pollfd> set;
    set.reserve(watches_.size());
    for (const DescriptorWatchPtr& w : watches_)
        if (w->events_ != WatchEvents::kNone) set.push_back({w->fd_, pollEvents(w->events_), 0});
    {
        std::lock_guard<std::mutex> lock(watchMutex_);
        watchSet_.swap(set);
    }
    // A bridge thread blocked on the old set looks again; on the main thread's own waiter this
    // costs one extra pass at most.
    signalEventFd(wakeFd_);
}

std::vector<pollfd> RunLoop::watchedDescriptors() const {
    std::lock_guard<std::mutex> lock(watchMutex_);
    return watchSet_;
}

size_t RunLoop::runWatches() {
    if (watches_.empty()) return 0;
    // A copy: callbacks may add and remove watches; those made now are looked at next pass.
    std::vector<DescriptorWatchPtr> polled;
    std::vector<pollfd> fds;
    for (const DescriptorWatchPtr& w : watches_) {
        if (w->events_ == WatchEvents::kNone) continue;
        polled.push_back(w);
        fds.push_back({w->fd_, pollEvents(w->events_), 0});
    }
    if (fds.empty()) return 0;
    int rc;
    do {
        rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), 0);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return 0;
    size_t ran = 0;
    for (size_t i = 0; i < polled.size(); ++i) {
        DescriptorWatch& watch = *polled[i];
        const short revents = fds[i].revents;
        if (revents == 0 || !watch.valid_ || watch.loop_ != this) continue;  // removed by an earlier callback
        WatchEvents ready = WatchEvents::kNone;
        if ((revents & (POLLIN | POLLPRI)) != 0) ready = ready | WatchEvents::kReadable;
        if ((revents & POLLOUT) != 0) ready = ready | WatchEvents::kWritable;
        ready = ready & watch.events_;  // an earlier callback may have narrowed the interest
        const bool closed = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (closed) ready = ready | WatchEvents::kClosed;
        if (ready == WatchEvents::kNone) continue;
        DescriptorWatch::Callback callback = std::move(watch.callback_);
        watch.callback_ = nullptr;
        if (callback) callback(watch, ready);
        ++ran;
        if (watch.valid_ && !watch.callback_) watch.callback_ = std::move(callback);
        // Hang-up and errors are level conditions poll(2) reports whatever the interest: a watch
        // left in place would make every pass run and the loop never sleep.
        if (closed) watch.invalidate();
    }
    return ran;
}

// ---- posting

void RunLoop::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        if (closed_) return;
        posted_.push_back(std::move(work));
        // Woken under the lock: the destructor, which takes it too, cannot free the waiter meanwhile.
        waiter_->wake();
    }
}

bool RunLoop::postAndWait(std::function<void()> work) {
    if (isMainThread()) {
        if (work) work();
        return true;
    }
    auto wait = std::make_shared<PendingWait>();
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        if (closed_ || waitsReleased_) return false;
        waiting_.push_back(wait);
        posted_.push_back([this, wait, work = std::move(work)] {
            // On the main thread: the loop is alive while its pass runs this. A released wait
            // has returned already; its work may refer to the waiter's stack, so it is dropped.
            {
                std::lock_guard<std::mutex> inner(wait->mutex);
                if (wait->finished) return;
            }
            if (work) work();
            {
                std::lock_guard<std::mutex> inner(postMutex_);
                std::erase(waiting_, wait);
            }
            wait->finish(true);
        });
        waiter_->wake();
    }
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->done.wait(lock, [&wait] { return wait->finished; });
    return wait->ran;
}

void RunLoop::releaseWaiters() {
    std::vector<std::shared_ptr<PendingWait>> released;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        waitsReleased_ = true;
        released.swap(waiting_);
    }
    for (auto& wait : released) wait->finish(false);
}

bool RunLoop::waitersReleased() const {
    std::lock_guard<std::mutex> lock(postMutex_);
    return waitsReleased_;
}

size_t RunLoop::postedCount() const {
    std::lock_guard<std::mutex> lock(postMutex_);
    return posted_.size();
}

size_t RunLoop::runPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        batch.swap(posted_);
    }
    size_t ran = 0;
    for (auto& work : batch) {
        if (work) work();
        ++ran;
    }
    return ran;
}

bool RunLoop::postRealtime(RtFunction fn, void* context, const void* payload, size_t size) noexcept {
    if (fn == nullptr || size > kRtPayloadBytes || (size > 0 && payload == nullptr)) return false;
    const bool queued = rtRing_.pushWith([&](RtMessage& slot) {
        slot.fn = fn;
        slot.context = context;
        if (size > 0) std::memcpy(slot.payload, payload, size);
    });
    if (!queued) {
        rtDropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // One eventfd write per batch: the flag stays set until the main thread takes the ring.
    if (!rtSignalled_.exchange(true)) signalEventFd(wakeFd_);
    return true;
}

size_t RunLoop::runRealtime() {
    rtSignalled_.store(false);
    size_t ran = 0;
    // At most one ring's worth per pass: a producer that keeps up cannot hold the loop.
    RtMessage message;
    for (uint64_t i = 0; i < kRtRingCapacity && rtRing_.pop(message); ++i) {
        message.fn(message.context, message.payload);
        ++ran;
    }
    if (ran == kRtRingCapacity) rtSignalled_.store(true);  // maybe more: look again next pass
    return ran;
}

size_t runScriptedUntil(RunLoop& loop, ScriptedClock& clock, double t) {
    size_t ran = loop.runDue();
    for (;;) {
        const std::optional<double> next = loop.nextDeadline();
        if (!next || *next > t) break;
        clock.set(*next);
        ran += loop.runDue();
    }
    clock.set(t);
    ran += loop.runDue();
    return ran;
}

}  // namespace orvo
