// Hands a MIDI backend's setup changes to the main thread, one notification per burst.
#pragma once

#include <atomic>
#include <memory>

#include "platform/base/MainQueue.h"
#include "platform/midi/MidiService.h"

namespace orvo {

// post() may be called from any thread but the render thread (it posts a closure). While a
// notification waits on the main queue, further posts add nothing: the handler re-reads the whole
// setup once. After close() (or destruction) a notification still queued does nothing.
class MidiSetupNotifier {
public:
    explicit MidiSetupNotifier(MainQueue& mainQueue) : mainQueue_(mainQueue) {}
    ~MidiSetupNotifier() { close(); }
    MidiSetupNotifier(const MidiSetupNotifier&) = delete;
    MidiSetupNotifier& operator=(const MidiSetupNotifier&) = delete;

    // Called on the main thread before any post.
    void open(MidiNotifyProc proc, void* context);
    void post();
    // Called on the main thread once no thread posts any more.
    void close() { target_.reset(); }

private:
    struct Target {
        MidiNotifyProc proc = nullptr;
        void* context = nullptr;
        std::atomic<bool> pending{false};
    };
    MainQueue& mainQueue_;
    std::shared_ptr<Target> target_;
};

}  // namespace orvo
