// An HTTP server on the main loop (libmicrohttpd): static files from a document folder, byte
// ranges, multipart uploads, and one handler of the program's for everything else.
//
// How it works: the server runs no thread. libmicrohttpd's epoll descriptor is watched by the
// RunLoop, and MHD_run is called when it is ready and when libmicrohttpd's own timeout is due
// (a RunLoop timer), so the handler runs on the main thread. Every request is checked before
// its body is read: the method (GET, HEAD, POST; else 405), the Host (one of the machine's
// addresses, its ".local" name or a loopback name; else 403), a POST's Origin (when sent, the
// request's own; else 403) and the body's announced length (413). The raw path is split at "/"
// and each element strictly percent-unescaped; an element that fails, is "", "." or "..", or
// holds a "/" after decoding makes the request 404. Multipart bodies go through
// MultipartReader into a private upload folder; the temporary file is removed when the request
// ends, so the handler must move it away if it keeps the upload.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/RunLoop.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace orvo {

class UploadFolder;

// A request as the handler sees it.
struct HttpRequest {
    std::string method;       // "GET" (also for HEAD) or "POST"
    bool head = false;        // a HEAD: the reply's body is left out
    std::string rawPath;      // as sent, without the query
    std::vector<std::string> path;  // the elements after the leading "/", unescaped; "/" has none
    std::map<std::string, std::string> fields;   // query and URL-encoded body fields (first wins)
    std::map<std::string, std::string> headers;  // lower-cased names
    // Set by the upload reader only, after a whole multipart body with a file part "newfile":
    // "newfile" (the browser's file name) and "tmpfilename" (the temporary file's path).
    std::map<std::string, std::string> upload;
};

// What the handler answers.
struct HttpReply {
    enum class Kind { kText, kFile, kRedirect, kStatus };

    Kind kind = Kind::kStatus;
    int status = 404;
    std::string contentType;  // kText
    std::string body;         // kText
    std::string path;         // kFile: sent with byte ranges; a file that cannot be read is 404
    std::string location;     // kRedirect (302)

    static HttpReply text(std::string body, std::string contentType = "text/plain; charset=utf-8");
    static HttpReply file(std::string path);
    static HttpReply redirect(std::string location);
    static HttpReply error(int code);  // 400, 404, 503, ... with a short text
};

struct HttpServerConfig {
    uint16_t port = 8080;             // 0 picks a free port, kept for restarts (see HttpServer::port)
    bool loopbackOnly = false;        // 127.0.0.1 instead of every IPv4 interface (tests)
    std::string docroot;              // static files; "/" is its "index.html"
    std::string uploadParent;         // the private upload folder is made under it
    uint32_t connectionLimit = 32;
    uint32_t idleTimeoutSeconds = 30;
    // The largest body accepted now (asked for each request); 4 GiB when not set.
    std::function<uint64_t()> maxBodyBytes;
};

class HttpServer {
public:
    // Answers a request, or none to let the server serve the document folder (GET and HEAD;
    // anything else is then 404). Runs on the main thread.
    using Handler = std::function<std::optional<HttpReply>(const HttpRequest&)>;

    static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t{4} << 30;
    static constexpr size_t kMaxFormBytes = 64 * 1024;  // a URL-encoded POST body
    static constexpr uint64_t kMaxDroppedBytes = 16 << 20;  // read past a refusal before closing
    static constexpr double kPassBudgetSeconds = 0.002;     // one run of passes for ready replies

    HttpServer(RunLoop& loop, HttpServerConfig config, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the port and starts serving. False with error set (the reason, "Address already in
    // use") when it cannot; nothing then runs. Starting a running server changes nothing.
    bool start(std::string& error);
    // Closes the port, ends the connections and removes unfinished uploads.
    void stop();
    bool isRunning() const noexcept { return daemon_ != nullptr; }
    // The bound port while running (the chosen one when the config asked for 0; later starts
    // bind that one again), else 0.
    uint16_t port() const noexcept { return port_; }

private:
    struct Exchange;

    void runDaemon();
    void scheduleTimeout();
    int answer(MHD_Connection* connection, const char* url, const char* method, const char* uploadData,
               size_t* uploadSize, void** state);
    void beginRequest(MHD_Connection* connection, const char* url, const char* method, Exchange& exchange);
    int finishRequest(MHD_Connection* connection, Exchange& exchange);
    int send(MHD_Connection* connection, const Exchange& exchange, const HttpReply& reply);
    std::optional<HttpReply> serveDocument(const HttpRequest& request) const;
    bool hostAllowed(const std::string& host) const;

    RunLoop& loop_;
    HttpServerConfig config_;
    Handler handler_;
    MHD_Daemon* daemon_ = nullptr;
    uint16_t port_ = 0;
    std::vector<std::string> hostNames_;  // taken at start
    std::unique_ptr<UploadFolder> uploads_;
    DescriptorWatchPtr watch_;
    TimerPtr timer_;  // libmicrohttpd's next timeout
    bool passPending_ = false;  // a pass is posted for a connection that can go on at once
    bool running_ = false;  // inside runDaemon: no re-entry
};

// The byte range a Range header asks of a file of size bytes: none for the whole file (no
// header, a malformed one, or several ranges), an empty range (first > last) when it cannot be
// satisfied (416), else first and last (inclusive).
struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;
    bool satisfiable() const noexcept { return first <= last; }
};
std::optional<ByteRange> parseRange(const std::string& header, uint64_t size);

}  // namespace orvo
