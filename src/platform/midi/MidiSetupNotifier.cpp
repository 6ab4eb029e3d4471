// The setup-change notifier: a coalescing post to the main queue.
#include "platform/midi/MidiSetupNotifier.h"

namespace orvo {

// Each open makes a fresh shared target, whose pending flag lets one queued closure stand for a
// burst of posts.
void MidiSetupNotifier::open(MidiNotifyProc proc, void* context) {
    target_ = std::make_shared<Target>();
    target_->proc = proc;
    target_->context = context;
}

void MidiSetupNotifier::post() {
    const std::shared_ptr<Target> target = target_;
    if (!target || target->proc == nullptr) return;
    if (target->pending.exchange(true)) return;
    // Held weakly, so the queued closure does not keep the target alive past close().
    const std::weak_ptr<Target> weak = target;
    mainQueue_.post([weak] {
        const std::shared_ptr<Target> t = weak.lock();
        if (!t) return;
        // Cleared before the callback, so a change arriving while it runs queues another
        // notification.
        t->pending.store(false);
        t->proc(MidiNotification{kMidiMsgSetupChanged}, t->context);
    });
}

}  // namespace orvo
