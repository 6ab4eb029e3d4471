// The Avahi client's service publisher: a threaded poll whose callbacks post to the main loop.
#include "platform/net/ServicePublisher.h"

#include "platform/base/OrvoLog.h"
#include "platform/base/RunLoop.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <utility>

namespace orvo {
namespace {

class AvahiPublisher final : public ServicePublisher {
public:
    explicit AvahiPublisher(RunLoop& loop) : loop_(loop), alive_(std::make_shared<char>(0)) {}
    ~AvahiPublisher() override { withdraw(); }

    void publish(const std::string& name, const std::string& type, uint16_t port) override {
        withdraw();
        name_ = name;
        type_ = type;
        port_ = port;
        poll_ = avahi_threaded_poll_new();
        if (poll_ == nullptr) return;
        int error = 0;
        // The first state change is reported from inside avahi_client_new, on this thread; it
        // is posted like every later one.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_IGNORE_USER_CONFIG, &clientChanged,
                                   this, &error);
        if (client_ == nullptr) {
            OrvoLog("Service publishing unavailable: %s", avahi_strerror(error));
            avahi_threaded_poll_free(std::exchange(poll_, nullptr));
            return;
        }
        if (avahi_threaded_poll_start(poll_) < 0) {
            OrvoLog("Service publishing unavailable: the Avahi thread did not start");
            withdraw();
        }
    }

    void withdraw() override {
        ++generation_;  // what is still posted belongs to the publication that ends here
        established_.clear();
        if (poll_ == nullptr) return;
        avahi_threaded_poll_stop(poll_);  // its thread has ended when this returns
        if (client_ != nullptr) avahi_client_free(std::exchange(client_, nullptr));  // frees the group
        group_ = nullptr;
        avahi_threaded_poll_free(std::exchange(poll_, nullptr));
    }

    std::string establishedName() const override { return established_; }

private:
    // Avahi's thread (or inside avahi_client_new): hand the news to the main loop.
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<AvahiPublisher*>(self)->post([state](AvahiPublisher& p) { p.onClient(state); });
    }
    static void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState state, void* self) {
        static_cast<AvahiPublisher*>(self)->post([state](AvahiPublisher& p) { p.onGroup(state); });
    }

    template <typename Work>
    void post(Work work) {
        std::weak_ptr<char> alive = alive_;
        const uint64_t generation = generation_;  // read under Avahi's lock or on the main thread
        loop_.post([this, alive, generation, work] {
            if (alive.expired() || generation != generation_ || poll_ == nullptr) return;
            avahi_threaded_poll_lock(poll_);
            work(*this);
            avahi_threaded_poll_unlock(poll_);
        });
    }

    // Main thread, under the poll's lock.
    void onClient(AvahiClientState state) {
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            addService();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name changes: announce again once the client runs.
            if (group_ != nullptr) avahi_entry_group_reset(group_);
            established_.clear();
            break;
        case AVAHI_CLIENT_FAILURE:
            OrvoLog("Service publishing failed: %s", avahi_strerror(avahi_client_errno(client_)));
            established_.clear();
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    void onGroup(AvahiEntryGroupState state) {
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            established_ = name_;
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            rename();
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            OrvoLog("Service publishing failed: %s", avahi_strerror(avahi_client_errno(client_)));
        }
    }

    void rename() {
        char* alternative = avahi_alternative_service_name(name_.c_str());
        if (alternative != nullptr) name_ = alternative;
        avahi_free(alternative);
        established_.clear();
        if (group_ != nullptr) avahi_entry_group_reset(group_);
        addService();
    }

    void addService() {
        if (client_ == nullptr) return;
        if (group_ == nullptr) group_ = avahi_entry_group_new(client_, &groupChanged, this);
        if (group_ == nullptr || !avahi_entry_group_is_empty(group_)) return;
        const int result = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                                         name_.c_str(), type_.c_str(), nullptr, nullptr, port_, nullptr);
        if (result == AVAHI_ERR_COLLISION) {
            rename();
            return;
        }
        if (result < 0 || avahi_entry_group_commit(group_) < 0) {
            OrvoLog("Service publishing failed: %s", avahi_strerror(avahi_client_errno(client_)));
        }
    }

    RunLoop& loop_;
    std::shared_ptr<char> alive_;  // posted work checks it, so none runs after destruction
    std::atomic<uint64_t> generation_{0};  // read on Avahi's thread when it posts
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    std::string name_;
    std::string type_;
    uint16_t port_ = 0;
    std::string established_;
};

}  // namespace

std::unique_ptr<ServicePublisher> makeAvahiPublisher(RunLoop& loop) { return std::make_unique<AvahiPublisher>(loop); }

}  // namespace orvo
