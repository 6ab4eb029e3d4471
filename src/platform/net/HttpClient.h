// The sharing service's HTTP client (libcurl): requests with bounded replies, multipart uploads
// with progress, streamed downloads, each cancellable by its identifier.
//
// How it works: the client runs no thread. libcurl's multi interface tells the client which
// sockets to wait on (each becomes a RunLoop descriptor watch) and when its next timeout is due
// (a one-shot RunLoop timer); both call curl_multi_socket_action, so every report runs on the
// main thread. Transfers are checked before they start: http and https only (redirects too, at
// most kMaxRedirects), TLS peer and host verified, no CR or LF in a header. Only a reply with a
// 2xx status is handed on; any other status fails the transfer with that status, and its body
// is never reported as data. The bearer token goes only to the configured API origin, through
// libcurl's own bearer authentication with unrestricted auth off, so a redirect to another
// host, port or scheme goes without it. Logs name a URL by its scheme and host only.
//
// Reports: exactly one of finished or failed ends a transfer, unless it was cancelled: after
// cancel() nothing more is reported and its connection is closed. A transfer that cannot start
// (a bad URL, an unreadable file) fails in the next pass of the loop, still cancellable.
// Progress and data reports run inside libcurl: they may cancel and start transfers but must
// not destroy the client; finished and failed reports may do anything, the client's
// destruction included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/RunLoop.h"

namespace orvo {

// Name and value pairs in order: header lines, form and multipart fields.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

// Why a transfer failed.
enum class HttpErrorKind {
    kInvalidRequest,  // refused before it started: URL, scheme, header, file
    kStatus,          // the service answered outside 2xx (status holds it)
    kNetwork,         // resolving, connecting, a reset or truncated reply, too many redirects
    kTimeout,         // the connect timeout or the low-speed limit
    kTls,             // the certificate or the handshake was refused
    kTooLarge,        // a reply longer than the request's limit
    kWriteFailed,     // a download's receiver took less than it was given
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::kNetwork;
    int status = 0;       // kStatus: the HTTP status; otherwise 0
    std::string message;  // for the user and the log: never a token, query or secret
};

// A reply handed on: its status is 2xx.
struct HttpResponse {
    int status = 0;
    HttpFields headers;  // of the final response, names lower-cased, values trimmed
    std::string body;

    // The first header of that (lower-case) name; none when absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientConfig {
    // "scheme://host[:port]" of the service's API: the only origin a bearer token is sent to.
    // Must be https, or http on a loopback host (tests); otherwise no token is ever sent.
    std::string apiOrigin;
    std::string caFile;  // PEM certificates to trust instead of the system's; empty: the system's
    double connectTimeoutSeconds = 20.0;
    // A transfer slower than lowSpeedBytesPerSecond for lowSpeedSeconds ends with kTimeout.
    int64_t lowSpeedBytesPerSecond = 16;
    int64_t lowSpeedSeconds = 60;
    std::string userAgent = "OrvoSynth";
};

// A request. A form goes URL-encoded as the body of a POST, PUT or PATCH, or as the query of a
// GET, HEAD or DELETE; a raw body goes as given (it takes precedence over a form).
struct HttpRequestSpec {
    std::string method = "GET";
    std::string url;
    HttpFields headers;
    HttpFields form;
    std::optional<std::string> body;
    std::string contentType;   // of a raw body; "application/octet-stream" when empty
    std::string bearerToken;   // sent only on the API origin (see HttpClientConfig)
    size_t maxReplyBytes = 16u << 20;  // 16 MiB: a longer reply fails with kTooLarge
};

// A multipart/form-data POST: text fields in order, then one file part read from a path.
struct HttpUploadSpec {
    std::string url;
    HttpFields headers;
    HttpFields fields;
    std::string fileField;         // the part's name, as "track[asset_data]"
    std::string filePath;
    std::string fileName;          // sent as the part's file name; empty: the path's last component
    std::string fileContentType;   // empty: "application/octet-stream"
    std::string bearerToken;
    size_t maxReplyBytes = 16u << 20;
};

struct HttpReplyHandlers {
    std::function<void(HttpResponse&&)> finished;
    std::function<void(const HttpError&)> failed;
    // Uploads: bytes of the body sent so far of its total, reported when the count grows.
    std::function<void(int64_t sent, int64_t total)> sent;
};

struct HttpDownloadHandlers {
    // Once, before the first chunk: the 2xx status and the announced length (-1 when the reply
    // has no Content-Length).
    std::function<void(int status, int64_t length)> response;
    // Each chunk as it arrives; answers the bytes taken. Taking fewer fails the download with
    // kWriteFailed (the rest of the reply is not read).
    std::function<size_t(std::string_view chunk)> data;
    std::function<void()> finished;
    std::function<void(const HttpError&)> failed;
};

// done / total, limited to 0..1; 0 when the total is not positive (not known yet, or empty).
double transferFraction(int64_t done, int64_t total) noexcept;

class HttpClient {
public:
    using RequestId = uint64_t;  // never 0

    HttpClient(RunLoop& loop, HttpClientConfig config);
    // Ends every transfer without a report.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpClientConfig& config() const noexcept { return config_; }

    RequestId request(HttpRequestSpec spec, HttpReplyHandlers handlers);
    RequestId upload(HttpUploadSpec spec, HttpReplyHandlers handlers);
    // A GET of url; its body goes to the receiver chunk by chunk, never kept.
    RequestId download(std::string url, std::string bearerToken, HttpDownloadHandlers handlers);

    // Ends the transfer at once: no report follows and its connection is closed. False when
    // no transfer of that identifier runs (it has already ended or was never made).
    bool cancel(RequestId id);
    bool isRunning(RequestId id) const { return transfers_.count(id) != 0; }
    size_t runningCount() const noexcept { return transfers_.size(); }

    // Whether a token would be sent with a request to url (exposed for the program's checks).
    bool sendsTokenTo(std::string_view url) const;

private:
    struct Transfer;
    struct Socket;

    RequestId start(std::unique_ptr<Transfer> transfer, const std::string& url, const std::string& token,
                    const HttpFields& headers);
    void addToMulti(Transfer& transfer);
    void failLater(RequestId id, HttpError error);
    void socketEvent(int fd, WatchEvents ready);
    void timeoutDue();
    void runMulti(int fd, int mask);
    void finishTransfers();
    void remove(Transfer& transfer);
    static int onSocket(void* easy, int fd, int what, void* self, void* socketData);
    static int onTimer(void* multi, long timeoutMs, void* self);

    RunLoop& loop_;
    HttpClientConfig config_;
    void* multi_ = nullptr;  // CURLM
    std::map<RequestId, std::unique_ptr<Transfer>> transfers_;
    std::map<int, DescriptorWatchPtr> sockets_;
    TimerPtr timer_;
    RequestId nextId_ = 1;
    int curlDepth_ = 0;  // inside curl_multi_socket_action: removals wait until it returns
    std::vector<std::unique_ptr<Transfer>> cancelled_;  // ended inside libcurl, removed after it
    std::vector<RequestId> pendingAdds_;                // started inside libcurl, added after it
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvo
