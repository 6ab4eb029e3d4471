// Tests of the notification centre: filters, order, removal during delivery, other threads.
#include "platform/base/NotificationCenter.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"

namespace orvo {
namespace {

// Runs a notification centre on a scripted clock and a run loop that the tests advance by hand.
// Most observers append to heard, so one comparison checks who was called, in what order and for
// which name. A post made on the test's own thread is delivered before post returns, while one
// from another thread waits until runDue. clock, loop and center must stay declared in this order,
// as each is built from the one before.
class Notifications : public ::testing::Test {
protected:
    ScriptedClock clock;
    RunLoop loop{clock};
    NotificationCenter center{loop};
    std::vector<std::string> heard;

    NotificationCenter::Callback record(std::string who) {
        // who is copied because the callback outlives this call; this stays valid because center
        // belongs to the same fixture.
        return [this, who](const Notification& n) { heard.push_back(who + ":" + n.name); };
    }
};

TEST_F(Notifications, NameAndSenderFiltersInTheOrderObserversWereAdded) {
    int senderA = 0, senderB = 0;
    center.addObserver(this, "Rotate", record("first"));
    center.addObserver(this, "", record("all"));
    center.addObserver(this, "Rotate", record("fromA"), &senderA);
    center.addObserver(this, "Other", record("other"));
    // Two of the four observers stay silent: fromA is bound to the other sender, and other to
    // another name. An empty name, as all has, does not filter by name.
    center.post("Rotate", &senderB);
    EXPECT_EQ(heard, (std::vector<std::string>{"first:Rotate", "all:Rotate"}));
    heard.clear();
    center.post("Rotate", &senderA, std::string("landscape"));
    EXPECT_EQ(heard, (std::vector<std::string>{"first:Rotate", "all:Rotate", "fromA:Rotate"}));
}

TEST_F(Notifications, InfoAndSenderReachTheObserver) {
    const void* gotSender = nullptr;
    int gotInfo = 0;
    center.addObserver(this, "Connected", [&](const Notification& n) {
        gotSender = n.sender;
        // any_cast throws unless info holds exactly an int, so the posted 3 must arrive with its
        // type.
        gotInfo = std::any_cast<int>(n.info);
    });
    center.post("Connected", &gotInfo, 3);
    EXPECT_EQ(gotSender, &gotInfo);
    EXPECT_EQ(gotInfo, 3);
}

TEST_F(Notifications, ObserverRemovedDuringDeliveryIsNotCalled) {
    int ownerA = 0, ownerB = 0;
    // A removes B, which comes later in the same delivery; then A removes itself.
    center.addObserver(&ownerA, "Change", [&](const Notification& n) {
        heard.push_back("A");
        center.removeObserver(&ownerB);
        // The callback removes its own registration while it runs, and delivery still goes on to
        // the adder behind it.
        center.removeObserver(&ownerA, "Change");
    });
    center.addObserver(&ownerB, "Change", record("B"));
    center.addObserver(&ownerB, "Change", record("B2"));
    // An observer added during a delivery hears only later posts.
    bool added = false;
    center.addObserver(this, "Change", [&](const Notification&) {
        heard.push_back("adder");
        // added keeps the second post from registering another late observer.
        if (!added) center.addObserver(this, "Change", record("late"));
        added = true;
    });
    center.post("Change");
    EXPECT_EQ(heard, (std::vector<std::string>{"A", "adder"}));
    heard.clear();
    center.post("Change");
    EXPECT_EQ(heard, (std::vector<std::string>{"adder", "late:Change"}));
}

TEST_F(Notifications, RemoveByOwnerAndById) {
    int owner = 0;
    center.addObserver(&owner, "X", record("x"));
    center.addObserver(&owner, "Y", record("y"));
    const uint64_t keep = center.addObserver(this, "X", record("kept"));
    // Without a name, both registrations of owner go, X and Y alike.
    center.removeObserver(&owner);
    center.post("X");
    center.post("Y");
    EXPECT_EQ(heard, (std::vector<std::string>{"kept:X"}));
    center.removeObserverById(keep);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(Notifications, PostsFromAnotherThreadArriveOnTheMainThread) {
    std::thread::id deliveredOn;
    center.addObserver(this, "MidiChanged", [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread other([&] { center.post("MidiChanged"); });
    other.join();
    // A default thread id stands for no thread, so equality means that the callback has not run,
    // although the post was complete at the join.
    EXPECT_EQ(deliveredOn, std::thread::id()) << "not before the main loop runs";
    loop.runDue();
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(NotificationCenter, DeliveryPostedAfterTheCentreWentIsDropped) {
    ScriptedClock clock;
    RunLoop loop(clock);
    int calls = 0;
    {
        // The centre is destroyed with its delivery still queued in loop, which outlives it;
        // runDue must then not reach the callback.
        NotificationCenter center(loop);
        center.addObserver(&calls, "Gone", [&](const Notification&) { ++calls; });
        std::thread other([&] { center.post("Gone"); });
        other.join();
    }
    loop.runDue();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace orvo
