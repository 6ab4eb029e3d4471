// Publishing the web server on the local network (DNS-SD), behind an interface so that tests
// and machines without a daemon use a fake or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orvo {

class RunLoop;

class ServicePublisher {
public:
    virtual ~ServicePublisher() = default;
    // Announces name (for example "OrvoSynthWeb") of type ("_http._tcp") on port, replacing what
    // was published before. Failing softly: without a daemon the service is simply not seen.
    virtual void publish(const std::string& name, const std::string& type, uint16_t port) = 0;
    // Takes the service off the network; nothing is published afterwards.
    virtual void withdraw() = 0;
    // The name the service is announced under once the daemon has taken it (another one after a
    // collision, "OrvoSynthWeb #2"); empty while nothing is established.
    virtual std::string establishedName() const = 0;
};

// The Avahi client's publisher. Avahi runs its own thread (a threaded poll); its callbacks only
// post to the main loop, and everything else happens there under the poll's lock. A name taken
// by another host is replaced by Avahi's alternative name and announced again. Without a
// daemon, publish() logs one line and does nothing more. Main thread only.
std::unique_ptr<ServicePublisher> makeAvahiPublisher(RunLoop& loop);

}  // namespace orvo
