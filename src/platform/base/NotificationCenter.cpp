// The notification centre: a locked list of observers, delivered to from the main thread.
#include "platform/base/NotificationCenter.h"

#include <atomic>
#include <utility>

#include "platform/base/RunLoop.h"

namespace orvo {

namespace {
// Hands each notification to the observers whose name and sender filters match. A post on the main
// thread runs the callbacks before it returns; from another thread it is queued on the run loop.
// mutex_ guards the observer list, but callbacks run without it, so they may add or remove
// observers or post again. This pointer does not own the shared centre.
std::atomic<NotificationCenter*> gSharedCenter{nullptr};
}  // namespace

struct NotificationCenter::Entry {
    uint64_t id;
    const void* owner;
    std::string name;
    const void* sender;
    Callback callback;
    // Atomic because deliver reads it after letting go of the lock.
    std::atomic<bool> removed{false};
};

// self_ is a shared cell holding this centre's address. Queued closures keep the cell alive, not
// the centre, and the destructor sets it to null.
NotificationCenter::NotificationCenter(RunLoop& loop) : loop_(loop), self_(std::make_shared<NotificationCenter*>(this)) {}

NotificationCenter::~NotificationCenter() {
    NotificationCenter* self = this;
    // Clears the shared pointer only if it still names this centre, so a replacement set earlier
    // stays.
    gSharedCenter.compare_exchange_strong(self, nullptr);
    // Deliveries still posted to the loop find the centre gone and do nothing.
    *self_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& e : entries_) e->removed.store(true);
}

NotificationCenter* NotificationCenter::shared() noexcept { return gSharedCenter.load(std::memory_order_acquire); }

void NotificationCenter::setShared(NotificationCenter* center) noexcept {
    gSharedCenter.store(center, std::memory_order_release);
}

uint64_t NotificationCenter::addObserver(const void* owner, std::string name, Callback callback, const void* sender) {
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->name = std::move(name);
    entry->sender = sender;
    entry->callback = std::move(callback);
    std::lock_guard<std::mutex> lock(mutex_);
    entry->id = nextId_++;
    entries_.push_back(std::move(entry));
    return entries_.back()->id;
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry&)>& matches) {
    // A callback's captures may call the centre from their destructors, which would deadlock on
    // mutex_ if it were still held.
    std::vector<std::shared_ptr<Entry>> gone;  // callbacks are destroyed after the lock is let go
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
        if (!matches(*e)) return false;
        // Reaches a delivery that has already copied this entry: its callback is skipped if it has
        // not started.
        e->removed.store(true);
        gone.push_back(e);
        return true;
    });
}

void NotificationCenter::removeObserver(const void* owner) {
    removeWhere([owner](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    // Names are compared exactly, so an observer added with an empty name, which hears every name,
    // stays when a specific name is given.
    removeWhere([owner, &name](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::removeObserverById(uint64_t id) {
    removeWhere([id](const Entry& e) { return e.id == id; });
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

void NotificationCenter::post(std::string name, const void* sender, std::any info) {
    post(Notification{std::move(name), sender, std::move(info)});
}

void NotificationCenter::post(Notification notification) {
    if (loop_.isMainThread()) {
        deliver(notification);
        return;
    }
    loop_.post([self = self_, notification = std::move(notification)] {
        if (NotificationCenter* center = *self) center->deliver(notification);
    });
}

void NotificationCenter::deliver(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : entries_) {
            // An empty name or a null sender in the entry matches everything.
            if (!e->name.empty() && e->name != notification.name) continue;
            if (e->sender != nullptr && e->sender != notification.sender) continue;
            matching.push_back(e);
        }
    }
    // The copied pointers keep entries alive even if a callback removes them. Observers added by a
    // callback miss this notification.
    for (const auto& e : matching)
        if (!e->removed.load() && e->callback) e->callback(notification);
}

}  // namespace orvo
