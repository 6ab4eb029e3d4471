// A headless Chromium driven over the Chrome DevTools Protocol, for tests of the web page.
//
// How it works: the browser is started with --remote-debugging-pipe; it reads commands on its
// descriptor 3 and writes replies and events on its descriptor 4, each message one JSON text
// ended by a NUL byte. Commands carry increasing ids; a wait reads the pipe until the reply with
// that id (or a wanted event) has come, or its deadline has passed: nothing here waits without
// one. Events that arrive while waiting for something else are kept for a later wait. Pages are
// reached through flat sessions: a page target is made and attached, and its commands and
// events carry the session's id. Between reads the wait runs the idle function, so a server on
// the test's own run loop answers the browser meanwhile. The browser runs with a fresh profile
// folder, and is stopped by its pid (SIGTERM, then SIGKILL after a deadline) before that folder
// is removed.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"

namespace orvo::test {

class DevToolsBrowser {
public:
    using Json = nlohmann::json;
    using Clock = std::chrono::steady_clock;

    // A command's answer: its result, or the error the browser gave (or the reason none came).
    struct Reply {
        Json result;
        std::string error;
        bool ok() const { return error.empty(); }
    };

    static constexpr std::chrono::seconds kStartLimit{30};
    static constexpr std::chrono::seconds kCommandLimit{15};

    DevToolsBrowser() = default;
    ~DevToolsBrowser();
    DevToolsBrowser(const DevToolsBrowser&) = delete;
    DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

    // The browser to run: $ORVO_CHROMIUM when set, else chromium (or chromium-browser,
    // google-chrome) on PATH; empty when there is none.
    static std::string findChromium();

    // Starts the browser at path and waits for its first answer. False with error set (and the
    // end of the browser's own log) when it does not start or answer in time.
    bool start(const std::string& path, std::string& error);
    // Ends the browser and removes its profile folder; also done by the destructor.
    void stop();
    bool running() const { return toBrowser_ >= 0; }

    // What the waits run between reads of the pipe (a test's run loop); none by default.
    void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }

    // Sends a command (to the browser, or to a page's session) and waits for its reply.
    Reply call(const std::string& method, const Json& params = Json::object(), const std::string& session = {},
               std::chrono::milliseconds limit = kCommandLimit);
    // Waits for an event of that method from that session ("" is the browser's own) that
    // matches; it is taken from the kept events first. None when the limit passes.
    std::optional<Json> waitForEvent(const std::string& method, const std::string& session,
                                     std::chrono::milliseconds limit = kCommandLimit,
                                     const std::function<bool(const Json& params)>& matches = nullptr);
    // Forgets the kept events of a session.
    void discardEvents(const std::string& session);

    // Makes a blank page, attaches a flat session to it and enables its Page and Runtime events;
    // the session's id, or empty with error set.
    std::string openPage(std::string& error);
    void closePage(const std::string& session);

    // Evaluates a script expression in the page (promises awaited) and gives its value.
    Reply evaluate(const std::string& session, const std::string& expression,
                   std::chrono::milliseconds limit = kCommandLimit);
    // Evaluates the expression until it is true; false when the limit passes first.
    bool waitUntil(const std::string& session, const std::string& expression,
                   std::chrono::milliseconds limit = kCommandLimit);

    // The folder of the browser's profile and log (exists while it runs).
    const std::string& profileDir() const { return profileDir_; }

private:
    struct Message {
        Json json;
        bool isEvent = false;
    };

    bool send(const Json& message, Clock::time_point deadline, std::string& error);
    // Reads what the pipe holds, waiting for it at most until deadline; false when the pipe
    // closed or failed (the browser has gone).
    bool readSome(Clock::time_point deadline);
    void keep(std::string text);
    std::string logTail() const;

    ChildProcess process_;
    std::string profileDir_;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string buffer_;
    int nextId_ = 1;
    std::map<int, Json> replies_;
    std::deque<Json> events_;
    std::function<void()> idle_;
    std::map<std::string, std::string> targets_;  // session -> target id
};

}  // namespace orvo::test
