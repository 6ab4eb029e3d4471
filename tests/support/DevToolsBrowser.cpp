// A headless Chromium driven over the Chrome DevTools Protocol on a descriptor pair.
#include "support/DevToolsBrowser.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvo::test {

namespace {

using Clock = DevToolsBrowser::Clock;

// The milliseconds left until deadline, at most one poll pass of 2 ms so that the idle
// function runs often enough to serve the browser's requests.
int pollSlice(Clock::time_point deadline) {
    // Under one millisecond left truncates to 0 and a passed deadline clamps to 0, so poll then
    // only looks and returns; 500 ms left gives 2.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 2));
}

// A descriptor moved to a number of 10 or more, so that mapping the child's descriptors 1 to 4
// never overwrites another one still to be mapped.
int highDescriptor(int fd) {
    // F_DUPFD_CLOEXEC takes the lowest free number from 10 up. The old number is closed here, so
    // callers go on with the returned one only. A failed open passes through as -1, which start()
    // checks for the log.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

}  // namespace

DevToolsBrowser::~DevToolsBrowser() { stop(); }

std::string DevToolsBrowser::findChromium() {
    // A variable that is set decides alone: if its path is not executable the result is empty and
    // PATH is not searched. A variable set to nothing counts as unset.
    if (const char* env = std::getenv("ORVO_CHROMIUM"); env != nullptr && *env != '\0') {
        return ::access(env, X_OK) == 0 ? std::string(env) : std::string();
    }
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        std::string path = ChildProcess::findOnPath(name);
        if (!path.empty()) return path;
    }
    return {};
}

bool DevToolsBrowser::start(const std::string& path, std::string& error) {
    // Ending an earlier run first means no old replies, events or sessions are left for the new
    // browser. nextId_ is not reset, so ids go on rising across restarts.
    stop();
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over in favour of /tmp. mkdtemp replaces the six X in place, so
    // after it pattern holds the folder's real name.
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orvo-chromium-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a profile folder under " + pattern;
        return false;
    }
    profileDir_ = pattern;

    int commands[2];  // the browser reads [0] as its descriptor 3
    int answers[2];   // the browser writes [1] as its descriptor 4
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
        error = "cannot make the DevTools pipes";
        stop();
        return false;
    }
    // From here commands[0] and answers[1] are closed numbers; the child's ends are known only by
    // their high duplicates.
    const int childReads = highDescriptor(commands[0]);
    const int childWrites = highDescriptor(answers[1]);
    const int log = highDescriptor(::open((profileDir_ + "/browser.log").c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // Both kept ends become non-blocking: send() can then turn to reading when the command pipe is
    // full, and readSome() can drain the answer pipe until nothing is left.
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];
    ::fcntl(toBrowser_, F_SETFL, O_NONBLOCK);
    ::fcntl(fromBrowser_, F_SETFL, O_NONBLOCK);

    std::vector<std::string> args = {
        "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
        "--user-data-dir=" + profileDir_,
    };
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    args.emplace_back("about:blank");
    // Standard output and standard error both go to browser.log, which logTail() quotes. The
    // parent closes its copies of the child's ends right after: while it held the answer pipe's
    // write end, read would never report the end of the pipe when the browser exits.
    const bool started = log >= 0 && process_.start(path, args, {{childReads, 3}, {childWrites, 4}, {log, 1}, {log, 2}});
    ::close(childReads);
    ::close(childWrites);
    if (log >= 0) ::close(log);
    if (!started) {
        error = "cannot run " + path;
        stop();
        return false;
    }
    // The command can be written before the browser is ready, since it waits in the pipe; its
    // reply shows that both directions work.
    const Reply version = call("Browser.getVersion", Json::object(), {}, kStartLimit);
    if (!version.ok()) {
        // The log has to be read before stop(), which deletes it along with the profile folder.
        error = path + " gave no DevTools answer (" + version.error + "); its log ends:\n" + logTail();
        stop();
        return false;
    }
    return true;
}

void DevToolsBrowser::stop() {
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
    // With -1 in both, running() gives false, send() refuses and readSome() reports the browser
    // gone.
    toBrowser_ = fromBrowser_ = -1;
    process_.stop();
    buffer_.clear();
    replies_.clear();
    events_.clear();
    targets_.clear();
    if (!profileDir_.empty()) {
        // The browser's helpers may still be writing into the profile for a moment after it ended.
        std::error_code ignored;
        // At most 20 passes with 50 ms between failed ones, so about a second of waiting; the loop
        // ends as soon as the folder no longer exists.
        for (int attempt = 0; attempt < 20 && std::filesystem::exists(profileDir_, ignored); ++attempt) {
            std::filesystem::remove_all(profileDir_, ignored);
            if (ignored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        profileDir_.clear();
    }
}

bool DevToolsBrowser::send(const Json& message, Clock::time_point deadline, std::string& error) {
    std::string bytes = message.dump();
    // The NUL ends the message for the browser. It cannot occur inside the text, because JSON
    // escapes control characters.
    bytes.push_back('\0');
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (toBrowser_ < 0) {
            error = "the browser is not running";
            return false;
        }
        // A pipe may take only part of a long message; sent remembers how far it got, and the next
        // pass goes on from there.
        const ssize_t n = ::write(toBrowser_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = "the browser closed its command pipe";
            return false;
        }
        // The deadline counts only when a write made no progress, so a message the pipe takes at
        // once is sent even when time is already up.
        if (Clock::now() > deadline) {
            error = "the browser takes no commands";
            return false;
        }
        // The browser may be waiting for us to read before it reads again.
        if (!readSome(Clock::now() + std::chrono::milliseconds(2))) {
            error = "the browser has gone";
            return false;
        }
        if (idle_) idle_();
    }
    return true;
}

bool DevToolsBrowser::readSome(Clock::time_point deadline) {
    if (fromBrowser_ < 0) return false;
    pollfd p{fromBrowser_, POLLIN, 0};
    // A timeout or an interrupted poll counts as nothing yet and gives true; callers loop against
    // their own deadlines. A closed pipe makes poll return a positive count, so it reaches the
    // read below.
    if (::poll(&p, 1, pollSlice(deadline)) <= 0) return true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        ::close(fromBrowser_);  // end of the pipe or a failure: the browser has gone
        fromBrowser_ = -1;
        break;
    }
    // Only whole messages are handed on: a buffer of A NUL B NUL C keeps A and B as messages and
    // leaves C until its own NUL arrives.
    size_t end;
    while ((end = buffer_.find('\0')) != std::string::npos) {
        keep(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
    }
    return fromBrowser_ >= 0;
}

void DevToolsBrowser::keep(std::string text) {
    // With exceptions turned off, bad text parses to a discarded value, which is not an object and
    // so is dropped by the next check.
    Json message = Json::parse(text, nullptr, false);
    if (!message.is_object()) return;  // not a protocol message: nothing waits for it
    if (message.contains("id") && message["id"].is_number_integer()) {
        const int id = message["id"].get<int>();
        // A reply that comes after its call gave up stays here until stop(). Since ids keep
        // rising, it is not mistaken for a later command's answer.
        replies_[id] = std::move(message);
    } else if (message.contains("method")) {
        events_.push_back(std::move(message));
    }
}

DevToolsBrowser::Reply DevToolsBrowser::call(const std::string& method, const Json& params, const std::string& session,
                                             std::chrono::milliseconds limit) {
    // One deadline covers both the sending and the wait for the reply.
    const auto deadline = Clock::now() + limit;
    const int id = nextId_++;
    Json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    Reply reply;
    if (!send(message, deadline, reply.error)) return reply;
    for (;;) {
        // Looking in the map before the clock means a reply that has already been read is returned
        // even if the limit has just passed.
        if (const auto it = replies_.find(id); it != replies_.end()) {
            const Json answer = std::move(it->second);
            replies_.erase(it);
            if (answer.contains("error")) {
                reply.error = method + ": " + answer["error"].value("message", std::string("error"));
            } else {
                // A reply without a result becomes an empty object, so callers can use value() on
                // it directly.
                reply.result = answer.value("result", Json::object());
            }
            return reply;
        }
        if (Clock::now() > deadline) {
            reply.error = method + ": no reply in time";
            return reply;
        }
        if (!readSome(deadline)) {
            reply.error = method + ": the browser has gone";
            return reply;
        }
        if (idle_) idle_();
    }
}

std::optional<DevToolsBrowser::Json> DevToolsBrowser::waitForEvent(const std::string& method, const std::string& session,
                                                                   std::chrono::milliseconds limit,
                                                                   const std::function<bool(const Json&)>& matches) {
    const auto deadline = Clock::now() + limit;
    // Events before seen have been checked and refused; new ones are appended at the end, so each
    // pass looks only at those. Refused events stay in the queue for other waits.
    size_t seen = 0;
    for (;;) {
        for (; seen < events_.size(); ++seen) {
            const Json& event = events_[seen];
            if (event.value("method", std::string()) != method) continue;
            if (event.value("sessionId", std::string()) != session) continue;
            // This has to be a copy: event refers into the queue, and the erase below ends its
            // life before params is returned.
            const Json params = event.value("params", Json::object());
            if (matches && !matches(params)) continue;
            events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(seen));
            return params;
        }
        // The kept events have been searched once by now, so even a limit of zero finds one that
        // came earlier.
        if (Clock::now() > deadline || !readSome(deadline)) return std::nullopt;
        if (idle_) idle_();
    }
}

void DevToolsBrowser::discardEvents(const std::string& session) {
    std::erase_if(events_, [&](const Json& event) { return event.value("sessionId", std::string()) == session; });
}

std::string DevToolsBrowser::openPage(std::string& error) {
    const Reply target = call("Target.createTarget", {{"url", "about:blank"}});
    if (!target.ok()) {
        error = target.error;
        return {};
    }
    const std::string targetId = target.result.value("targetId", std::string());
    // Flattening puts the session's id on the page's messages themselves, which is what call()
    // sends and waitForEvent() compares.
    const Reply attached = call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
    const std::string session = attached.ok() ? attached.result.value("sessionId", std::string()) : std::string();
    if (session.empty()) {
        error = attached.ok() ? "Target.attachToTarget: no session" : attached.error;
        // The target is closed directly because closePage() finds pages through targets_, where
        // this one is not yet entered.
        call("Target.closeTarget", {{"targetId", targetId}});
        return {};
    }
    // Entered before the domains are enabled, so that closePage() can clean up if one of them
    // fails.
    targets_[session] = targetId;
    for (const char* domain : {"Page.enable", "Runtime.enable", "DOM.enable"}) {
        const Reply enabled = call(domain, Json::object(), session);
        if (!enabled.ok()) {
            error = enabled.error;
            closePage(session);
            return {};
        }
    }
    return session;
}

void DevToolsBrowser::closePage(const std::string& session) {
    const auto it = targets_.find(session);
    // An unknown or already closed session is ignored, so closing twice does no harm.
    if (it == targets_.end()) return;
    call("Target.closeTarget", {{"targetId", it->second}});
    targets_.erase(it);
    // Discarding comes after the close command, so events that arrived while waiting for its reply
    // go too.
    discardEvents(session);
}

DevToolsBrowser::Reply DevToolsBrowser::evaluate(const std::string& session, const std::string& expression,
                                                 std::chrono::milliseconds limit) {
    Reply reply = call("Runtime.evaluate",
                       {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session, limit);
    if (!reply.ok()) return reply;
    // A script that throws still gets a successful protocol reply, so the exception has to be
    // looked for in the result and turned into an error.
    if (reply.result.contains("exceptionDetails")) {
        const Json& details = reply.result["exceptionDetails"];
        reply.error = "script threw: " + details.value("text", std::string()) + " " +
                      details.value("exception", Json::object()).value("description", std::string());
        reply.result = Json();
        return reply;
    }
    // The command's result wraps a description of the value: {"result": {"type": "number",
    // "value": 3}} gives 3. An undefined value has no value field and gives null.
    reply.result = reply.result.value("result", Json::object()).value("value", Json());
    return reply;
}

bool DevToolsBrowser::waitUntil(const std::string& session, const std::string& expression,
                                std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // Boolean() turns any truthy value, such as a non-empty string, into the JSON true
        // compared below. Passing the time left keeps a slow evaluation within the overall limit.
        const Reply reply = evaluate(session, "Boolean(" + expression + ")", left);
        if (reply.ok() && reply.result == true) return true;
        // running() looks only at the command pipe, which stays open until stop(); a browser that
        // ended by itself shows in fromBrowser_ being -1.
        if (!running() || fromBrowser_ < 0) return false;
        // A page between two documents answers with an error; the next pass asks the new one.
        const auto pause = Clock::now() + std::chrono::milliseconds(10);
        // The 10 ms pause is spent reading instead of sleeping, so events are still collected and
        // the idle function keeps serving the page.
        while (Clock::now() < pause && readSome(pause)) {
            if (idle_) idle_();
        }
    }
}

std::string DevToolsBrowser::logTail() const {
    std::ifstream in(profileDir_ + "/browser.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Keeps the last 2000 bytes: a log of 5000 is cut to start at byte 3000. A missing or empty
    // log gives an empty string.
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace orvo::test
