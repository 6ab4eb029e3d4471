// One running instance per user: the owner's socket, its connections, and forwarding to it.
#include "platform/base/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/OrvoLog.h"
#include "platform/base/PercentEscape.h"
#include "platform/base/Url.h"

namespace orvo {

namespace {

// Makes one process the owner of a Unix socket and lets others hand it URLs. A file lock taken in
// claim() decides ownership, and its holder alone binds or unlinks the socket path. From then on
// run-loop callbacks move the data: an accepted peer gets a Connection, its bytes pass through
// parse() into a URL list, and end of input leads to finish(), which calls the handler and
// answers. Every Connection ends in drop(). forward() is the blocking client side and shares the
// record format and path rules.
constexpr size_t kLengthBytes = 4;  // each record's big-endian length

using Clock = std::chrono::steady_clock;


void closeFd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The address of path; false when it does not fit sun_path.
bool makeAddress(const std::string& path, sockaddr_un& address) {
    // The zeroed buffer supplies the terminating NUL: memcpy copies the path alone, and the size
    // check leaves at least one byte after it. With Linux's 108-byte sun_path, 107 bytes fit and
    // 108 do not.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// A folder of ours for the socket: made 0700 when missing; an existing one must be a real folder
// (not a symlink), ours, and 0700, or someone else could reach or replace our socket.
std::optional<std::string> privateFolder(const std::string& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The checks run on an open descriptor, so type, owner and mode all describe the same object
    // even if the name is changed meanwhile.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    const bool ok = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
                    (info.st_mode & 07777) == 0700;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        error = "refusing " + folder + ": not a 0700 folder of ours";
        return std::nullopt;
    }
    return folder;
}

std::optional<std::string> envFolder(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    std::string folder = value;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string tooLongMessage(const std::string& path) {
    return "the instance socket path " + path + " is longer than a socket address takes (" +
           std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)";
}

// Never negative, because poll() takes a negative timeout as waiting without end. Part
// milliseconds are cut off, so 0.4 ms left already counts as 0 and ends the retries in forward().
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects a blocking client socket to path; -1 with errno on failure. The timeouts bound
// connect (a full backlog), the writes and the wait for the answer.
int connectTo(const std::string& path, int timeoutMs) {
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval timeout{};
    timeout.tv_sec = timeoutMs / 1000;
    timeout.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A stream socket may take part of the data, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL turns a vanished peer into a false return instead of a SIGPIPE.
bool sendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// One accepted peer: the bytes read so far, the URLs parsed from them, and its deadline.
struct SingleInstance::Connection {
    int fd = -1;
    // The callbacks of watch and timeout hold a raw pointer to this Connection, so drop()
    // invalidates both before the object is destroyed.
    DescriptorWatchPtr watch;
    TimerPtr timeout;
    std::string buffer;  // bytes not yet parsed into a record
    std::vector<std::string> urls;
};

std::optional<std::string> SingleInstance::defaultSocketPath(std::string* error) {
    std::string why;
    std::optional<std::string> folder;
    // The first variable that holds an absolute path settles the choice: when its folder is
    // refused, the result is none and the later places are not tried.
    if (auto base = envFolder("ORVO_HOME"))
        folder = privateFolder(*base + "/" + kFolderName, why);
    else if (auto runtime = envFolder("XDG_RUNTIME_DIR"))
        folder = privateFolder(*runtime + "/" + kFolderName, why);
    else
        folder = privateFolder("/tmp/orvosynth-" + std::to_string(::getuid()), why);
    std::optional<std::string> path;
    if (folder) {
        path = *folder + "/" + kSocketName;
        sockaddr_un address;
        if (!makeAddress(*path, address)) {
            why = tooLongMessage(*path);
            path.reset();
        }
    }
    if (!path && error != nullptr) *error = why;
    return path;
}

SingleInstance::SingleInstance(std::string socketPath) : path_(std::move(socketPath)) {
    if (path_.empty()) path_ = defaultSocketPath(&error_).value_or(std::string());
}

SingleInstance::~SingleInstance() { release(); }

SingleInstance::ClaimResult SingleInstance::claim(RunLoop& loop, UrlHandler handler) {
    if (isOwner()) return ClaimResult::kOwner;
    sockaddr_un address;
    if (!makeAddress(path_, address)) {
        if (!path_.empty()) error_ = tooLongMessage(path_);
        else if (error_.empty()) error_ = "no folder for the instance socket";
        OrvoLog("SingleInstance: %s", error_.c_str());
        return ClaimResult::kError;
    }
    error_.clear();
    const std::string lockPath = path_ + ".lock";
    // release() leaves the lock file in place. Removing it would let one process hold a lock on
    // the deleted file while another locks a new file of the same name, giving two owners.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        error_ = "cannot open " + lockPath + ": " + std::strerror(errno);
        OrvoLog("SingleInstance: %s", error_.c_str());
        return ClaimResult::kError;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Read before another call can change errno. EWOULDBLOCK means another holder, an ordinary
        // result that sets no error; other values are real failures.
        const bool held = errno == EWOULDBLOCK;
        if (!held) {
            error_ = "cannot lock " + lockPath + ": " + std::strerror(errno);
            OrvoLog("SingleInstance: %s", error_.c_str());
        }
        closeFd(lockFd_);
        return held ? ClaimResult::kOtherRunning : ClaimResult::kError;
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const auto bindIt = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool bound = fd >= 0 && bindIt();
    if (fd >= 0 && !bound && errno == EADDRINUSE) {
        // A file is there. Without the lock nobody should listen on it; make sure before removing.
        const int probe = connectTo(path_, 1000);
        if (probe >= 0) {
            ::close(probe);
            closeFd(fd);
            closeFd(lockFd_);
            return ClaimResult::kOtherRunning;
        }
        // Only a refused connection shows that nobody listens. After another probe error, such as
        // a timeout, the file is left alone and the claim fails below with that error.
        if (errno == ECONNREFUSED) {
            OrvoLog("SingleInstance: removing stale socket %s", path_.c_str());
            ::unlink(path_.c_str());
            bound = bindIt();
        }
    }
    if (!bound || ::listen(fd, 16) != 0) {
        error_ = "cannot listen on " + path_ + ": " + std::strerror(errno);
        OrvoLog("SingleInstance: %s", error_.c_str());
        closeFd(fd);
        closeFd(lockFd_);
        return ClaimResult::kError;
    }
    ::chmod(path_.c_str(), 0600);  // the uid check refuses others anyway; this keeps them out sooner
    // Set only once the socket listens, since a valid listenFd_ is what makes isOwner() true. Each
    // failure above therefore closes lockFd_ itself: release() does nothing for a non-owner.
    listenFd_ = fd;
    loop_ = &loop;
    handler_ = std::move(handler);
    listenWatch_ = loop.watchDescriptor(listenFd_, WatchEvents::kReadable,
                                        [this](DescriptorWatch&, WatchEvents) { onListenReady(); });
    return ClaimResult::kOwner;
}

// Does nothing for a non-owner, so the destructor can follow an explicit call. path_ is kept, so
// claim() can be called again.
void SingleInstance::release() {
    if (!isOwner()) return;
    dropAll();
    if (listenWatch_) listenWatch_->invalidate();
    listenWatch_.reset();
    // Unlink while still holding the lock, so that a new owner's socket is never removed.
    ::unlink(path_.c_str());
    closeFd(listenFd_);
    closeFd(lockFd_);
    handler_ = nullptr;
    loop_ = nullptr;
}

void SingleInstance::onListenReady() {
    for (;;) {
        // Takes waiting peers until EAGAIN, which needs a non-blocking listening socket. Accepted
        // sockets do not inherit its flags on Linux, so they are given again.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: all taken; anything else: try again on the next readiness
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            OrvoLog("SingleInstance: refused a peer of another user");
            ::close(fd);
            continue;
        }
        if (connections_.size() >= kMaxConnections) {
            OrvoLog("SingleInstance: too many connections, one refused");
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        // The callbacks can keep this address: connections_ holds pointers, so growth or removal
        // in the vector never moves a Connection.
        Connection* raw = connection.get();
        raw->fd = fd;
        raw->watch = loop_->watchDescriptor(fd, WatchEvents::kReadable,
                                            [this, raw](DescriptorWatch&, WatchEvents) { onConnectionReady(*raw); });
        // The time runs from accept and is not extended by arriving data, so a peer sending a byte
        // now and then is still dropped after 2 seconds.
        raw->timeout = loop_->scheduleTimer(kConnectionTimeout, false, [this, raw](Timer&) {
            OrvoLog("SingleInstance: a connection timed out");
            drop(*raw);
        });
        connections_.push_back(std::move(connection));
    }
}

void SingleInstance::onConnectionReady(Connection& connection) {
    char chunk[16 * 1024];
    // Read a bounded amount per pass, so one fast peer cannot hold the loop.
    for (int reads = 0; reads < 8; ++reads) {
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            connection.buffer.append(chunk, static_cast<size_t>(n));
            // Parsing after each read bounds the buffer: at most 65539 bytes of an unfinished
            // record remain before the next chunk of up to 16 KiB. drop() destroys the connection,
            // hence the immediate return.
            if (!parse(connection)) return drop(connection);
            continue;
        }
        if (n == 0) return finish(connection);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        return drop(connection);
    }
}

bool SingleInstance::parse(Connection& connection) {
    size_t offset = 0;
    std::string& buffer = connection.buffer;
    while (buffer.size() - offset >= kLengthBytes) {
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data() + offset);
        // Most significant byte first: 00 00 01 02 gives 258. Going through unsigned char keeps
        // bytes of 0x80 and above from being sign-extended.
        const uint32_t length = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
        // Judged before the text has arrived: a 65th record fails as soon as its four length bytes
        // are in, while exactly 64 records pass.
        if (length > kMaxUrlBytes || connection.urls.size() >= kMaxUrls) {
            OrvoLog("SingleInstance: dropped a connection with an oversized or overlong message");
            return false;
        }
        // The loop condition guarantees at least four bytes here, so the subtraction cannot wrap.
        // For an incomplete record offset still points at its length, which is read again when
        // more bytes arrive.
        if (buffer.size() - offset - kLengthBytes < length) break;
        std::string url = buffer.substr(offset + kLengthBytes, length);
        offset += kLengthBytes + length;
        if (!isStrictUtf8(url)) {
            OrvoLog("SingleInstance: dropped a connection that sent no UTF-8 text");
            return false;
        }
        connection.urls.push_back(std::move(url));
    }
    // One erase serves the whole pass. With 00 00 00 02 'h' 'i' 00 00, offset is 6 and the last
    // two bytes stay as the start of the next length.
    buffer.erase(0, offset);
    return true;
}

void SingleInstance::finish(Connection& connection) {
    if (!connection.buffer.empty()) {
        OrvoLog("SingleInstance: dropped a connection cut off inside a record");
        return drop(connection);
    }
    std::vector<std::string> urls = std::move(connection.urls);
    // drop() closes the descriptor it finds in the connection, so the socket moves to this local.
    // Dropping before the handler runs also stops the timeout.
    int fd = connection.fd;
    connection.fd = -1;  // kept for the answers
    drop(connection);    // connection is gone from here on
    const UrlHandler handler = handler_;  // a copy: the handler may release() us
    std::string answers;
    for (const std::string& url : urls) {
        OrvoLog("SingleInstance: received %s", redactedUrl(url).c_str());
        // An unacceptable URL or an empty handler is answered kRefused without a call. Each URL
        // adds one byte, so the answers keep the order of the records.
        const bool taken = isAcceptableIncomingUrl(url) && handler && handler(url);
        answers += static_cast<char>(taken ? kTaken : kRefused);
    }
    // At most kMaxUrls bytes into an empty socket buffer: this does not block. A peer that left
    // already is no concern of ours.
    if (!answers.empty()) ::send(fd, answers.data(), answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    closeFd(fd);
}

void SingleInstance::drop(Connection& connection) {
    if (connection.watch) connection.watch->invalidate();
    if (connection.timeout) connection.timeout->invalidate();
    closeFd(connection.fd);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() == &connection) {
            connections_.erase(it);
            break;
        }
    }
}

void SingleInstance::dropAll() {
    while (!connections_.empty()) drop(*connections_.back());
}

SingleInstance::ForwardResult SingleInstance::forward(const std::vector<std::string>& urls, std::string socketPath,
                                                     int timeoutMs) {
    ForwardResult result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (socketPath.empty()) socketPath = defaultSocketPath(&result.error).value_or(std::string());
    if (socketPath.empty()) return result;
    if (urls.size() > kMaxUrls) {
        result.error = "more than " + std::to_string(kMaxUrls) + " URLs at once";
        return result;
    }
    // Everything is checked and packed before connecting, so one bad URL means that none are sent.
    std::string message;
    for (const std::string& url : urls) {
        if (url.size() > kMaxUrlBytes || !isStrictUtf8(url)) {
            result.error = "a URL longer than 64 KiB or not UTF-8 text";
            return result;
        }
        const auto length = static_cast<uint32_t>(url.size());
        const unsigned char prefix[kLengthBytes] = {static_cast<unsigned char>(length >> 24),
                                                    static_cast<unsigned char>(length >> 16),
                                                    static_cast<unsigned char>(length >> 8),
                                                    static_cast<unsigned char>(length)};
        message.append(reinterpret_cast<const char*>(prefix), kLengthBytes);
        message += url;
    }
    // The lock's holder may not listen yet: try again until the deadline.
    int fd = -1;
    for (;;) {
        // At least 1 ms, because a zero socket timeout would wait without end. An owner gives
        // ENOENT before its bind and ECONNREFUSED between bind and listen; other errors end the
        // loop.
        fd = connectTo(socketPath, std::max(remainingMs(deadline), 1));
        if (fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED) || remainingMs(deadline) == 0) break;
        ::usleep(10 * 1000);
    }
    if (fd < 0) {
        result.error = errno == ENAMETOOLONG ? tooLongMessage(socketPath)
                                             : "cannot reach " + socketPath + ": " + std::strerror(errno);
        return result;
    }
    // Half-closing is the end mark the owner waits for before it calls finish(); the read side
    // stays open for the answers. With no URLs this just tests that the socket accepts a
    // connection.
    if (!sendAll(fd, message.data(), message.size()) || ::shutdown(fd, SHUT_WR) != 0) {
        result.error = std::string("cannot send the URLs: ") + std::strerror(errno);
        closeFd(fd);
        return result;
    }
    std::string answers;
    bool ended = false;  // the owner closed before answering all
    while (answers.size() < urls.size()) {
        pollfd p{fd, POLLIN, 0};
        // The time left is worked out anew on each pass, so answers arriving one by one cannot
        // stretch the wait.
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[kMaxUrls];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        answers.append(chunk, static_cast<size_t>(n));
    }
    closeFd(fd);
    for (const char a : answers) (static_cast<uint8_t>(a) == kTaken ? result.taken : result.refused)++;
    // Answers that came before the wait ended stay counted next to the error. The seconds are
    // rounded up, so 1500 ms reads as 2 s.
    if (answers.size() < urls.size())
        result.error = ended ? std::string("the running OrvoSynth dropped the URLs unanswered")
                             : "the running OrvoSynth did not answer within " +
                                   std::to_string((timeoutMs + 999) / 1000) + " s";
    return result;
}

}  // namespace orvo
