// The HTTP server on libmicrohttpd, driven by the main loop.
#include "platform/net/HttpServer.h"

#include "platform/base/OrvoLog.h"
#include "platform/base/PercentEscape.h"
#include "platform/net/MultipartReader.h"
#include "platform/net/NetworkAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <microhttpd.h>

namespace orvo {
namespace {

// send adds this list to a 405. HEAD is in it because beginRequest turns a HEAD into a GET before
// the method is checked.
constexpr const char* kAllow = "GET, HEAD, POST";

// Changes the ASCII letters only, so the result does not depend on the locale and other bytes stay
// as they are.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The elements of a raw path after its leading "/", each unescaped; none when the path does
// not start with "/" or an element is refused. "/" alone has no elements.
std::optional<std::vector<std::string>> splitPath(std::string_view raw) {
    // The empty test must come first, since raw[0] needs at least one character.
    if (raw.empty() || raw[0] != '/') return std::nullopt;
    std::vector<std::string> elements;
    // Without this return the loop would see one empty element and refuse "/". A trailing slash is
    // refused that way: "/a/" gives "a" and then an empty element.
    if (raw.size() == 1) return elements;
    raw.remove_prefix(1);
    while (true) {
        // At the last element slash is npos, and substr(0, npos) takes all that is left.
        // "/a/b%20c" gives "a", then "b c".
        const size_t slash = raw.find('/');
        std::optional<std::string> element = percentUnescape(raw.substr(0, slash));
        // The tests look at the unescaped element, so "%2e%2e" is refused like ".." and an encoded
        // "/" cannot add a path level later.
        if (!element || element->empty() || *element == "." || *element == ".." ||
            element->find('/') != std::string::npos) {
            return std::nullopt;
        }
        elements.push_back(std::move(*element));
        if (slash == std::string_view::npos) return elements;
        raw.remove_prefix(slash + 1);
    }
}

// The fields of "a=1&b=x+y" ("+" is a space there), first of a name wins; none when a name or
// value does not unescape.
std::optional<std::map<std::string, std::string>> parseForm(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        // A copy, because the "+" signs are replaced in place and text only views the caller's
        // bytes.
        std::string pair(text.substr(0, amp));
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Skips the empty pieces of "a=1&&b=2" or a trailing "&", which would otherwise become a
        // field with an empty name.
        if (pair.empty()) continue;
        // This must come before the unescaping: a "%2B" is still encoded here and so ends up as a
        // real plus sign.
        std::replace(pair.begin(), pair.end(), '+', ' ');
        const size_t eq = pair.find('=');
        // Without a "=" the whole pair is the name and the value is empty: "a" reads like "a=".
        const auto name = percentUnescape(std::string_view(pair).substr(0, eq));
        const auto value =
            percentUnescape(eq == std::string::npos ? std::string_view() : std::string_view(pair).substr(eq + 1));
        if (!name || !value) return std::nullopt;
        fields.emplace(*name, *value);
    }
    return fields;
}

// Digits to a number, saturating at UINT64_MAX; none for an empty or non-digit text.
std::optional<uint64_t> parseDigits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // The division tests for overflow before it can happen. With value 1844674407370955161,
        // the digit 5 gives exactly UINT64_MAX, while 6 lowers the limit to 1844674407370955160
        // and saturates. Once saturated, the value stays there for the digits that follow.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

// Compares the end of the path without regard to case, so "A.PNG" is image/png. The answer matters
// because send also adds "nosniff", which tells browsers not to guess a type themselves.
const char* contentTypeFor(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
        {".svg", "image/svg+xml"},             {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& [extension, type] : kTypes) {
        const size_t n = std::strlen(extension);
        if (path.size() >= n && lowerCase(path.substr(path.size() - n)) == extension) return type;
    }
    return "application/octet-stream";
}

// The short body of a status reply. A status without a case here, such as the 500 that send can
// choose, reads "Error".
const char* reasonText(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Error";
    }
}

}  // namespace

HttpReply HttpReply::text(std::string body, std::string contentType) {
    HttpReply reply;
    reply.kind = Kind::kText;
    reply.status = 200;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

// The 200 is provisional: send opens the file and settles on 200, 206, 404, 416 or 500. Nothing is
// checked here.
HttpReply HttpReply::file(std::string path) {
    HttpReply reply;
    reply.kind = Kind::kFile;
    reply.status = 200;
    reply.path = std::move(path);
    return reply;
}

// send puts the location in a header and leaves the body empty.
HttpReply HttpReply::redirect(std::string location) {
    HttpReply reply;
    reply.kind = Kind::kRedirect;
    reply.status = 302;
    reply.location = std::move(location);
    return reply;
}

// Only the code is kept; send takes the body from reasonText.
HttpReply HttpReply::error(int code) {
    HttpReply reply;
    reply.kind = Kind::kStatus;
    reply.status = code;
    return reply;
}

// Malformed text gives none, and so the whole file; only a well-formed range that misses the file
// gives the unsatisfiable {1, 0}. send relies on that difference to choose between 200 and 416.
std::optional<ByteRange> parseRange(const std::string& header, uint64_t size) {
    std::string_view spec = header;
    while (!spec.empty() && (spec.front() == ' ' || spec.front() == '\t')) spec.remove_prefix(1);
    while (!spec.empty() && (spec.back() == ' ' || spec.back() == '\t')) spec.remove_suffix(1);
    // The unit is matched without regard to case; any other unit counts as no range.
    if (spec.size() < 6 || lowerCase(std::string(spec.substr(0, 6))) != "bytes=") return std::nullopt;
    spec.remove_prefix(6);
    if (spec.find(',') != std::string_view::npos) return std::nullopt;  // several: the whole file
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view firstText = spec.substr(0, dash);
    const std::string_view lastText = spec.substr(dash + 1);
    // first is greater than last, which is what satisfiable() tests for.
    const ByteRange none{1, 0};
    if (firstText.empty()) {
        const auto suffix = parseDigits(lastText);  // "-n": the last n bytes
        if (!suffix) return std::nullopt;
        // The size test also keeps size - 1 below from wrapping for an empty file.
        if (*suffix == 0 || size == 0) return none;
        // For a file of 1000 bytes "-300" gives 700 to 999. A suffix longer than the file is cut
        // to its size, so "-5000" gives 0 to 999.
        return ByteRange{size - std::min(*suffix, size), size - 1};
    }
    const auto first = parseDigits(firstText);
    if (!first) return std::nullopt;
    // Stands for an open end: "bytes=100-" keeps this value until the last line cuts it to the end
    // of the file.
    uint64_t last = UINT64_MAX;
    if (!lastText.empty()) {
        const auto parsed = parseDigits(lastText);
        // A backward range such as "9-5" is malformed, so the whole file is sent instead of a 416.
        if (!parsed || *parsed < *first) return std::nullopt;
        last = *parsed;
    }
    // Also catches an empty file, so size - 1 below cannot wrap and last cannot fall below first.
    if (*first >= size) return none;
    // An end past the file is cut: "0-999" of 500 bytes gives 0 to 499.
    return ByteRange{*first, std::min(last, size - 1)};
}

// One request's state across libmicrohttpd's calls; freed when the request ends, which
// removes an upload's temporary file.
struct HttpServer::Exchange {
    HttpRequest request;
    std::optional<HttpReply> early;  // an answer found before or while the body was read
    // Stays 0 when beginRequest refuses the request before it asks for the limit; answer then
    // counts dropped bytes from zero.
    uint64_t maxBody = 0;
    // Body bytes taken so far. Until early is set it does not exceed maxBody; after that it also
    // counts dropped chunks.
    uint64_t bodyBytes = 0;
    // Set for a multipart POST only. At most one of this and form is in use; a body of another
    // type is counted but not kept.
    std::unique_ptr<MultipartReader> multipart;
    bool form = false;
    std::string formBody;
};

// Only stores its arguments; no port is bound until start.
HttpServer::HttpServer(RunLoop& loop, HttpServerConfig config, Handler handler)
    : loop_(loop), config_(std::move(config)), handler_(std::move(handler)) {}

// The daemon, the watch and the timer all hold this pointer, so they must be gone before the
// members are.
HttpServer::~HttpServer() { stop(); }

// Resources are built in local variables, and the upload folder, port and watch move into members
// only after the last step that can fail. A failed start therefore leaves daemon_ null and can be
// tried again.
bool HttpServer::start(std::string& error) {
    if (daemon_ != nullptr) return true;
    // A client that leaves while a file is sent would raise SIGPIPE in sendfile.
    struct sigaction current = {};
    // Only the default action is replaced, so a SIGPIPE handler that the program has installed
    // stays in place.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);

    auto uploads = std::make_unique<UploadFolder>(config_.uploadParent);
    if (!uploads->isValid()) {
        error = "cannot make the upload folder in " + config_.uploadParent;
        return false;
    }
    // Our own listening socket, so that a busy port gives its real reason.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(config_.port);
    address.sin_addr.s_addr = htonl(config_.loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    socklen_t length = sizeof address;
    // getsockname writes the bound address back into address, which is where the real port comes
    // from when the configured one is 0.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The reason is read before close, which may itself change errno.
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }

    using Access = MHD_Result (*)(void*, MHD_Connection*, const char*, const char*, const char*, const char*,
                                  size_t*, void**);
    // A lambda without captures converts to the plain function pointer libmicrohttpd wants; the
    // server comes in as self, the argument given after access below.
    const Access access = [](void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* data, size_t* size, void** state) {
        return static_cast<MHD_Result>(
            static_cast<HttpServer*>(self)->answer(connection, url, method, data, size, state));
    };
    const MHD_RequestCompletedCallback completed = [](void*, MHD_Connection*, void** state,
                                                      MHD_RequestTerminationCode) {
        // Runs when a request ends, however it ends. The state may still be null if answer was not
        // reached, and deleting null does nothing.
        delete static_cast<Exchange*>(*state);
        *state = nullptr;
    };
    // The identity: paths and query fields reach us raw and are unescaped strictly by us.
    using Unescape = size_t (*)(void*, MHD_Connection*, char*);
    // The callback must return the length of the text after unescaping, which here is its
    // unchanged length.
    const Unescape keepRaw = [](void*, MHD_Connection*, char* text) { return std::strlen(text); };
    // No flag asks for a thread of libmicrohttpd's, so nothing happens unless runDaemon calls
    // MHD_run. The port argument is 0 because the bound socket is passed as an option.
    daemon_ = MHD_start_daemon(MHD_USE_EPOLL, 0, nullptr, nullptr, access, this,
                               MHD_OPTION_LISTEN_SOCKET, fd,
                               MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(config_.connectionLimit),
                               MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(config_.idleTimeoutSeconds),
                               MHD_OPTION_NOTIFY_COMPLETED, completed, nullptr,
                               MHD_OPTION_UNESCAPE_CALLBACK, keepRaw, nullptr,
                               // SIGPIPE is ignored or handled (above): libmicrohttpd may then
                               // send files with sendfile instead of 4 KiB reads and sends.
                               MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
                               MHD_OPTION_END);
    if (daemon_ == nullptr) {
        error = "the HTTP daemon did not start";
        ::close(fd);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    if (info == nullptr) {
        error = "the HTTP daemon has no epoll descriptor";
        // Stopping the daemon also closes the listening socket, so fd is not closed here as it is
        // in the earlier failures.
        MHD_stop_daemon(std::exchange(daemon_, nullptr));
        return false;
    }
    port_ = ntohs(address.sin_port);
    // A port the system chose is kept: a restart binds it again, so the address shown stays.
    config_.port = port_;
    uploads_ = std::move(uploads);
    hostNames_ = localHostNames();
    watch_ = loop_.watchDescriptor(info->epoll_fd, WatchEvents::kReadable,
                                   [this](DescriptorWatch&, WatchEvents) { runDaemon(); });
    // The watch reports only descriptor events; this sets up the first pass that is due to time.
    scheduleTimeout();
    return true;
}

// The order matters: first everything that could call runDaemon is cancelled, then the daemon ends
// its connections, and only then does the upload folder go, since open exchanges may still hold
// files in it.
void HttpServer::stop() {
    if (daemon_ == nullptr) return;
    if (watch_) watch_->invalidate();
    if (timer_) timer_->invalidate();
    watch_.reset();
    timer_.reset();
    loop_.cancelPerforms(this);
    // The cancelled call would have cleared this flag. Left set, it would keep scheduleTimeout
    // from posting a pass after a restart.
    passPending_ = false;
    // Ends every connection (their exchanges are freed, uploads removed) and closes the port.
    MHD_stop_daemon(std::exchange(daemon_, nullptr));
    uploads_.reset();
    // config_.port keeps its value, so the next start asks for the same port.
    port_ = 0;
}

// Called from the descriptor watch, the timer and the posted pass. The running_ test keeps a
// handler that turns the loop from entering MHD_run a second time.
void HttpServer::runDaemon() {
    if (daemon_ == nullptr || running_) return;
    running_ = true;
    MHD_run(daemon_);
    // A connection that the pass closed (a reply sent, a hang-up) is freed only by the next
    // pass, which nothing else would call for soon: run it now, so its request ends at once.
    MHD_run(daemon_);
    // While replies can go on at once, more passes follow for up to kPassBudgetSeconds, so a
    // download moves in large steps and the loop's timers still run every few milliseconds.
    const double end = loop_.now() + kPassBudgetSeconds;
    // Only an answer of 0 means that work is ready now. Without a timeout, or with a later one,
    // the loop ends at once.
    MHD_UNSIGNED_LONG_LONG ms = 1;
    while (MHD_get_timeout(daemon_, &ms) == MHD_YES && ms == 0 && loop_.now() < end) MHD_run(daemon_);
    running_ = false;
    // The passes may have opened, closed or moved on connections, so the earlier timeout no longer
    // holds.
    scheduleTimeout();
}

// Replaces the pending timer with one for libmicrohttpd's present deadline. Each run of runDaemon
// ends here, so one wake-up arranges the next.
void HttpServer::scheduleTimeout() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (daemon_ == nullptr) return;
    MHD_UNSIGNED_LONG_LONG ms = 0;
    // There is no deadline to keep; the descriptor watch alone wakes the daemon.
    if (MHD_get_timeout(daemon_, &ms) != MHD_YES) return;
    if (ms == 0) {
        // A connection can go on at once (a reply that the socket still takes): the next pass
        // runs after what else the loop has to do, not a timer's millisecond later.
        if (!passPending_) {
            // Keeps it to one posted pass, however often this method runs before the loop gets to
            // it.
            passPending_ = true;
            loop_.performAfter(0.0, this, [this] {
                passPending_ = false;
                runDaemon();
            });
        }
        return;
    }
    // Milliseconds to seconds, held between one millisecond and one hour: 2500 gives 2.5. After a
    // capped wait the pass finds nothing due and the time is worked out again.
    const double seconds = std::max(0.001, static_cast<double>(std::min<MHD_UNSIGNED_LONG_LONG>(ms, 3600000)) / 1000.0);
    timer_ = loop_.scheduleTimer(seconds, false, [this](Timer&) { runDaemon(); });
}

// libmicrohttpd calls this several times for one request: first with a null state and only the
// headers, then for each piece of the body, and last with a size of 0. The Exchange in *state
// links these calls.
int HttpServer::answer(MHD_Connection* connection, const char* url, const char* method, const char* uploadData,
                       size_t* uploadSize, void** state) {
    if (*state == nullptr) {
        auto exchange = std::make_unique<Exchange>();
        Exchange* started = exchange.get();
        *state = exchange.release();
        beginRequest(connection, url, method, *started);
        // A refusal is sent at once, before any body is read; libmicrohttpd then closes the
        // connection after it.
        return started->early ? send(connection, *started, *started->early) : MHD_YES;
    }
    Exchange& exchange = *static_cast<Exchange*>(*state);
    // No bytes on a later call means that the body is complete, or that there was none.
    if (*uploadSize == 0) return finishRequest(connection, exchange);

    // The view is taken before *uploadSize is set to 0, which tells libmicrohttpd that the whole
    // piece was used.
    const std::string_view chunk(uploadData, *uploadSize);
    *uploadSize = 0;
    if (exchange.early) {
        // The answer stands and the rest of the body is dropped, up to a bound: a chunked body
        // that goes on past it ends the connection.
        exchange.bodyBytes += std::min<uint64_t>(chunk.size(), kMaxDroppedBytes);
        // Only bytes beyond maxBody count, and the inner min keeps the subtraction from wrapping.
        // With a maxBody of 1 MiB, the connection ends once the count passes 17 MiB.
        return exchange.bodyBytes - std::min(exchange.bodyBytes, exchange.maxBody) > kMaxDroppedBytes ? MHD_NO : MHD_YES;
    }
    // This catches a body with no announced length. bodyBytes is at most maxBody here, so the
    // subtraction cannot wrap, while adding the chunk to the count first could.
    if (chunk.size() > exchange.maxBody - exchange.bodyBytes) {
        // The 413 is only noted here; finishRequest sends it when the rest of the body has gone
        // by.
        exchange.early = HttpReply::error(413);
        exchange.multipart.reset();
        return MHD_YES;
    }
    exchange.bodyBytes += chunk.size();
    if (exchange.multipart) {
        // A fault in the multipart text is not answered here; finishRequest asks finish() for the
        // outcome.
        exchange.multipart->feed(chunk);
    } else if (exchange.form) {
        if (chunk.size() > kMaxFormBytes - exchange.formBody.size()) {
            exchange.early = HttpReply::error(413);
        } else {
            exchange.formBody.append(chunk);
        }
    }
    return MHD_YES;
}

// Fills the request and runs the checks in order. The first that fails sets early and returns, so
// the later parts of a refused request stay empty. The Host check must precede the Origin check,
// which compares against it.
void HttpServer::beginRequest(MHD_Connection* connection, const char* url, const char* method, Exchange& exchange) {
    HttpRequest& request = exchange.request;
    request.method = method;
    request.rawPath = url;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            auto& headers = *static_cast<std::map<std::string, std::string>*>(cls);
            // Lower-cased names let the lookups below ignore case. When a header is repeated,
            // emplace keeps the first value.
            headers.emplace(lowerCase(key), value != nullptr ? value : "");
            return MHD_YES;
        },
        &request.headers);
    const auto header = [&](const char* name) -> const std::string* {
        const auto it = request.headers.find(name);
        return it == request.headers.end() ? nullptr : &it->second;
    };

    // From here on the handler and serveDocument see a GET; libmicrohttpd remembers the real
    // method and leaves the body out itself.
    if (request.method == "HEAD") {
        request.method = "GET";
        request.head = true;
    }
    if (request.method != "GET" && request.method != "POST") {
        exchange.early = HttpReply::error(405);
        return;
    }
    const std::string* host = header("host");
    if (host == nullptr || !hostAllowed(*host)) {
        exchange.early = HttpReply::error(403);
        return;
    }
    if (const std::string* origin = header("origin"); request.method == "POST" && origin != nullptr &&
                                                      lowerCase(*origin) != "http://" + lowerCase(*host)) {
        exchange.early = HttpReply::error(403);
        return;
    }
    std::optional<std::vector<std::string>> path = splitPath(request.rawPath);
    if (!path) {
        exchange.early = HttpReply::error(404);
        return;
    }
    request.path = std::move(*path);

    // Query fields, raw as libmicrohttpd leaves them ("+" already a space), unescaped strictly.
    bool queryValid = true;
    // The callback must be a plain function and cannot capture, so both results travel through
    // this one pointer.
    struct QueryContext {
        std::map<std::string, std::string>* fields;
        bool* valid;
    } query{&request.fields, &queryValid};
    MHD_get_connection_values(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
            auto& context = *static_cast<QueryContext*>(cls);
            const auto name = percentUnescape(key != nullptr ? key : "");
            const auto text = percentUnescape(value != nullptr ? value : "");
            if (!name || !text) {
                *context.valid = false;
                // Ends the walk at the first bad field, as the request is refused anyway.
                return MHD_NO;
            }
            context.fields->emplace(*name, *text);
            return MHD_YES;
        },
        &query);
    if (!queryValid) {
        exchange.early = HttpReply::error(400);
        return;
    }

    // Asked once and kept, so the limit cannot change while this body arrives.
    exchange.maxBody = config_.maxBodyBytes ? config_.maxBodyBytes() : kDefaultMaxBodyBytes;
    if (const std::string* length = header("content-length"); length != nullptr) {
        // A length that is not a number is passed over here; answer still counts the bytes as they
        // come.
        const auto bytes = parseDigits(*length);
        if (bytes && *bytes > exchange.maxBody) {
            exchange.early = HttpReply::error(413);  // answered before the body is read
            return;
        }
    }
    if (request.method == "POST") {
        const std::string* type = header("content-type");
        const std::string lowerType = type != nullptr ? lowerCase(*type) : "";
        if (lowerType.rfind("multipart/", 0) == 0) {
            // Takes the header as sent, not the lower-cased copy, because a boundary is
            // case-sensitive.
            const auto boundary = MultipartReader::boundaryOf(*type);
            if (!boundary) {
                exchange.early = HttpReply::error(400);
                return;
            }
            exchange.multipart = std::make_unique<MultipartReader>(*boundary, uploads_->path(), exchange.maxBody);
        } else if (lowerType.rfind("application/x-www-form-urlencoded", 0) == 0) {
            exchange.form = true;
        }
    }
}

// Settles the body, asks the handler, and falls back to the document folder for a GET and to 404
// for the rest.
int HttpServer::finishRequest(MHD_Connection* connection, Exchange& exchange) {
    if (exchange.early) return send(connection, exchange, *exchange.early);
    HttpRequest& request = exchange.request;
    if (exchange.multipart) {
        switch (exchange.multipart->finish()) {
        case MultipartStatus::kDone: break;
        case MultipartStatus::kTooLarge: return send(connection, exchange, HttpReply::error(413));
        case MultipartStatus::kWriteFailed: return send(connection, exchange, HttpReply::error(507));
        default: return send(connection, exchange, HttpReply::error(400));
        }
        request.upload = exchange.multipart->uploadFields();
        // The query fields are already in the map and emplace does not replace them, so on equal
        // names the query wins over the body.
        for (const auto& [name, value] : exchange.multipart->formFields()) request.fields.emplace(name, value);
    } else if (exchange.form) {
        auto fields = parseForm(exchange.formBody);
        if (!fields) return send(connection, exchange, HttpReply::error(400));
        for (auto& [name, value] : *fields) request.fields.emplace(name, std::move(value));
    }
    // Only the upload reader speaks of uploaded files.
    request.fields.erase(MultipartReader::kFileField);
    request.fields.erase(MultipartReader::kTempPathField);

    std::optional<HttpReply> reply = handler_ ? handler_(request) : std::nullopt;
    // The handler has moved the upload away if it keeps it; what is left goes now.
    exchange.multipart.reset();
    // The paths in this map may name a file that was just removed, so they go with it.
    request.upload.clear();
    if (!reply) reply = request.method == "GET" ? serveDocument(request) : std::nullopt;
    return send(connection, exchange, reply ? *reply : HttpReply::error(404));
}

// Gives a path, not an opened file. A folder below the document folder passes here too and becomes
// a 404 in send, which takes regular files only.
std::optional<HttpReply> HttpServer::serveDocument(const HttpRequest& request) const {
    if (config_.docroot.empty()) return std::nullopt;
    char root[PATH_MAX] = {};
    // The folder itself is resolved as well; if it were reached through a symbolic link, the
    // resolved file path would not begin with the configured one.
    if (::realpath(config_.docroot.c_str(), root) == nullptr) return std::nullopt;
    std::string path = root;
    if (request.path.empty()) {
        path += "/index.html";
    } else {
        for (const std::string& element : request.path) path += "/" + element;
    }
    char real[PATH_MAX] = {};
    if (::realpath(path.c_str(), real) == nullptr) return std::nullopt;
    // The final "/" makes the comparison stop at a whole name: with the root "/srv/www", the file
    // "/srv/www-old/a" is outside.
    const std::string inside = std::string(root) + "/";
    // realpath has followed symbolic links, so a link inside the folder that leads out of it is
    // refused.
    if (std::strncmp(real, inside.c_str(), inside.size()) != 0) return std::nullopt;
    return HttpReply::file(real);
}

// Reduces the header to a bare name and looks it up: "Box.local.:8080" becomes "box.local.", then
// "box.local".
bool HttpServer::hostAllowed(const std::string& host) const {
    std::string name = lowerCase(host);
    // A port after the name, and one final dot of a fully qualified name, are not the name.
    if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
        // A colon with nothing or anything but digits after it is refused, which also turns away a
        // bracketed IPv6 address.
        if (!parseDigits(std::string_view(name).substr(colon + 1))) return false;
        name.erase(colon);
    }
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    // Any loopback address will do, but the whole name must parse as IPv4: "127.0.0.1.example"
    // begins the same way and is refused.
    if (name.rfind("127.", 0) == 0) {
        in_addr ignored = {};
        return ::inet_pton(AF_INET, name.c_str(), &ignored) == 1;
    }
    return std::any_of(hostNames_.begin(), hostNames_.end(),
                       [&](const std::string& known) { return lowerCase(known) == name; });
}

// Builds one libmicrohttpd response from the reply and queues it. A file that can be sent becomes
// a descriptor response; everything else, including a file that turns into 404, 416 or 500, gets a
// body from memory.
int HttpServer::send(MHD_Connection* connection, const Exchange& exchange, const HttpReply& reply) {
    int status = reply.status;
    MHD_Response* response = nullptr;
    bool fileReply = false;
    uint64_t fileSize = 0;
    std::optional<ByteRange> range;

    if (reply.kind == HttpReply::Kind::kFile) {
        const int fd = ::open(reply.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info = {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            // Marks that a regular file was found, even if no descriptor response follows; the
            // range headers and the choice of 500 depend on it.
            fileReply = true;
            fileSize = static_cast<uint64_t>(info.st_size);
            const auto it = exchange.request.headers.find("range");
            if (it != exchange.request.headers.end()) range = parseRange(it->second, fileSize);
            if (range && !range->satisfiable()) {
                ::close(fd);
                // response stays null, so the block below writes the short text for 416.
                status = 416;
            } else {
                const uint64_t offset = range ? range->first : 0;
                // last is inclusive, hence the 1: bytes 100 to 199 are 100 bytes.
                const uint64_t length = range ? range->last - range->first + 1 : fileSize;
                // The descriptor is the response's now; it is sent by sendfile and closed with it.
                response = MHD_create_response_from_fd_at_offset64(length, fd, offset);
                // Without a response, nothing has taken over the descriptor, so it is closed here.
                if (response == nullptr) ::close(fd);
                status = range ? 206 : 200;
            }
        } else {
            if (fd >= 0) ::close(fd);
            status = 404;
        }
    }
    if (response == nullptr) {
        std::string body;
        const char* type = "text/plain; charset=utf-8";
        if (reply.kind == HttpReply::Kind::kText) {
            body = reply.body;
            // Points into reply, which outlives this call.
            type = reply.contentType.c_str();
        } else if (reply.kind != HttpReply::Kind::kRedirect) {
            if (fileReply && status != 416) status = 500;  // the response could not be made
            if (reply.kind == HttpReply::Kind::kFile && status == 200) status = 404;
            body = std::string(reasonText(status)) + "\n";
        }
        // The bytes are copied because body is a local and the response is sent after this method
        // returns.
        response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    } else {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentTypeFor(reply.path));
    }
    if (fileReply) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
        std::string contentRange;
        if (status == 416) {
            contentRange = "bytes */" + std::to_string(fileSize);
        } else if (status == 206) {
            // Status 206 is set only when range holds a value, so it can be read here.
            contentRange = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                           std::to_string(fileSize);
        }
        if (!contentRange.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, contentRange.c_str());
    }
    if (reply.kind == HttpReply::Kind::kRedirect) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, reply.location.c_str());
    }
    if (status == 405) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, kAllow);
    MHD_add_response_header(response, "Content-Security-Policy", "default-src 'self'");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    // An answer given before the whole body was read ends the connection after it.
    if (exchange.early && exchange.request.method == "POST") {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    // Gives up this method's own reference; a queued response lives on until libmicrohttpd has
    // sent it.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace orvo
