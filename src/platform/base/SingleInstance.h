// One running instance per user: the first process owns a Unix socket, later ones hand it URLs.
//
// How it works: claim() takes an exclusive flock(2) on "<socket>.lock" next to the socket and
// keeps it while it owns the socket, so two processes racing to claim end with one owner. The
// owner binds the socket (a file left by a dead owner is removed first: nobody listens there,
// connect fails with ECONNREFUSED), listens, and watches it and each accepted connection on the
// run loop; everything is non-blocking, so a slow peer never holds up the main thread. A client
// (forward()) sends each URL as a record: a 4-byte big-endian length, then the UTF-8 bytes; it
// ends with shutdown(SHUT_WR). At the end of input the owner hands the URLs, in order, to its
// handler on the main thread and answers one byte per URL: kTaken or kRefused (a URL that is
// empty or holds a control character is refused without the handler). A peer of another uid
// (SO_PEERCRED), a record longer than kMaxUrlBytes or not valid UTF-8, more than kMaxUrls
// records, input cut off inside a record, or a peer that has not ended its input within
// kConnectionTimeout is dropped without an answer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"

namespace orvo {

class SingleInstance {
public:
    // Whether the URL was taken.
    using UrlHandler = std::function<bool(const std::string& url)>;

    static constexpr size_t kMaxUrlBytes = 64 * 1024;  // longest URL or path taken
    static constexpr size_t kMaxUrls = 64;             // records taken per connection
    static constexpr size_t kMaxConnections = 16;      // connections served at once; more are closed
    static constexpr double kConnectionTimeout = 2.0;  // seconds a peer has to send all its input
    static constexpr int kForwardTimeoutMs = 5000;     // forward() gives up after this long
    static constexpr uint8_t kTaken = 'K';
    static constexpr uint8_t kRefused = 'N';
    static constexpr const char* kFolderName = "orvosynth";
    static constexpr const char* kSocketName = "instance.sock";

    enum class ClaimResult {
        kOwner,         // this process now owns the socket
        kOtherRunning,  // another instance owns it: forward() the URLs to it
        kError,         // no socket could be made (see the log)
    };

    // What forward() learnt: how many URLs the owner took and refused, or why it could not ask.
    struct ForwardResult {
        size_t taken = 0;
        size_t refused = 0;
        std::string error;  // empty when the owner answered every URL
        bool allTaken() const { return error.empty() && refused == 0; }
    };

    // The socket's path: instance.sock in the folder "orvosynth" of ORVO_HOME when it is set,
    // else of $XDG_RUNTIME_DIR, else in /tmp/orvosynth-<uid>. The folder is made 0700 when
    // missing and refused when it is a symlink, another user's, or not 0700. None, with the
    // reason in error, when no such folder can be had or the path does not fit a socket address.
    static std::optional<std::string> defaultSocketPath(std::string* error = nullptr);

    // socketPath: where the socket lives (its folder must exist); empty means defaultSocketPath().
    explicit SingleInstance(std::string socketPath = {});
    // Releases the socket when owned (main thread).
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Main thread of loop. Becomes the owner or finds the one that runs; handler receives the
    // URLs forwarded to the owner, on loop's thread. Claiming again while owner returns kOwner.
    ClaimResult claim(RunLoop& loop, UrlHandler handler);
    // Stops watching, closes the connections and the socket, unlinks it and drops the lock.
    void release();
    bool isOwner() const noexcept { return listenFd_ >= 0; }
    const std::string& socketPath() const noexcept { return path_; }
    // Why the last claim() answered kError.
    const std::string& error() const noexcept { return error_; }

    // As a second instance: sends urls to the owner at socketPath (empty: defaultSocketPath())
    // and waits up to timeoutMs in all for its answers; a socket not there yet (an owner still
    // starting) is tried again until then. Blocks the calling thread; any thread.
    static ForwardResult forward(const std::vector<std::string>& urls, std::string socketPath = {},
                                 int timeoutMs = kForwardTimeoutMs);

private:
    struct Connection;

    void onListenReady();
    void onConnectionReady(Connection& connection);
    bool parse(Connection& connection);  // false: drop the connection
    void finish(Connection& connection);
    void drop(Connection& connection);
    void dropAll();

    std::string path_;
    std::string error_;
    RunLoop* loop_ = nullptr;
    UrlHandler handler_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    DescriptorWatchPtr listenWatch_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace orvo
