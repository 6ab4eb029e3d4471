// A small notification centre: notifications posted by name reach the observers of that name on
// the main thread.
//
// Observers register a callback under an owner token (any pointer, never dereferenced) and are
// removed by it. A post on the main thread delivers at once, in the order the observers were
// added; a post from another thread is handed to the main loop and delivered there. An observer
// removed during a delivery (by itself or another observer) gets no further call, also not from
// the delivery under way; one added during a delivery hears only later posts.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvo {

class RunLoop;

struct Notification {
    std::string name;
    const void* sender = nullptr;  // who posted it (may be null); never dereferenced here
    std::any info;                 // the poster's details, if any
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    // Deliveries happen on loop's main thread.
    explicit NotificationCenter(RunLoop& loop);
    ~NotificationCenter();

    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The application's centre, when one is set (the application sets it at start).
    static NotificationCenter* shared() noexcept;
    static void setShared(NotificationCenter* center) noexcept;

    // Calls callback for every notification named name (empty: every name) whose sender is
    // sender (null: any sender). Any thread; returns an id for removeObserver(id).
    uint64_t addObserver(const void* owner, std::string name, Callback callback, const void* sender = nullptr);
    // Removes every observer of owner; of owner for name only. Any thread.
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);
    void removeObserverById(uint64_t id);

    // Delivers on the main thread: at once when called there, else through the loop.
    void post(std::string name, const void* sender = nullptr, std::any info = {});
    void post(Notification notification);

    size_t observerCount() const;

private:
    struct Entry;
    void deliver(const Notification& notification);
    void removeWhere(const std::function<bool(const Entry&)>& matches);

    RunLoop& loop_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    uint64_t nextId_ = 1;
    // Shared with closures posted to the loop, so a centre destroyed before they run is noticed.
    std::shared_ptr<NotificationCenter*> self_;
};

}  // namespace orvo
