// The HTTP client on libcurl's multi interface, driven by the main loop.
#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/base/OrvoLog.h"
#include "platform/base/Url.h"
#include "platform/net/HttpUrl.h"

namespace orvo {

namespace {

// The type is long because curl_easy_setopt is variadic and reads this option as a long. A sixth
// redirect ends the transfer with a libcurl code that errorFromCurl leaves to its default case, so
// it is reported as kNetwork.
constexpr long kMaxRedirects = 5;
constexpr const char* kProtocols = "http,https";

CURLM* asMulti(void* multi) { return static_cast<CURLM*>(multi); }

// curl_global_init sets up process-wide state, so call_once keeps a second client from running it
// again, even when two are constructed on different threads.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A CR or LF in a header would end it and let the rest pass as a further header, so callers test
// text with this before it goes into one.
bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Both names and values are percent-encoded, so a separator inside them cannot split a pair: {"q",
// "a b"} and {"x", "1&2"} give "q=a%20b&x=1%262". An empty form gives an empty string, and text
// that cannot be escaped counts as empty.
std::string escapeForm(const HttpFields& form) {
    std::string text;
    for (const auto& [name, value] : form) {
        char* n = curl_easy_escape(nullptr, name.c_str(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
        if (!text.empty()) text += '&';
        text += n != nullptr ? n : "";
        text += '=';
        text += v != nullptr ? v : "";
        curl_free(n);
        curl_free(v);
    }
    return text;
}

// Used when no callback recorded an error of its own. Codes without a case, such as failed name
// resolution or a reset connection, become kNetwork, and the status stays 0.
HttpError errorFromCurl(CURLcode code) {
    HttpError error;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            error.kind = HttpErrorKind::kTimeout;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            error.kind = HttpErrorKind::kTls;
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            error.kind = HttpErrorKind::kInvalidRequest;
            break;
        default:
            error.kind = HttpErrorKind::kNetwork;
            break;
    }
    // libcurl's fixed texts only: its error buffer may name the URL.
    error.message = curl_easy_strerror(code);
    return error;
}

HttpError statusError(int status) {
    return {HttpErrorKind::kStatus, status, "The service answered with status " + std::to_string(status) + "."};
}

}  // namespace

// The comparison is exact and relies on onHeader having stored the names in lower case:
// "content-type" can match, "Content-Type" cannot.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

// Testing the total first keeps 0 of 0 at 0.0 and rules out a division by zero. 50 of 200 gives
// 0.25, and 250 of 200 is held at 1.0.
double transferFraction(int64_t done, int64_t total) noexcept {
    if (total <= 0 || done <= 0) return 0.0;
    if (done >= total) return 1.0;
    return static_cast<double>(done) / static_cast<double>(total);
}

// One transfer: its easy handle and what the handle points at, its handlers and its progress.
struct HttpClient::Transfer {
    enum class Kind { kRequest, kUpload, kDownload };

    // A handle that is still in the multi handle must be taken out before this runs, which is why
    // the removing methods do that first and let the owning pointer go afterwards.
    ~Transfer() {
        // The mime structure is freed after the handle that sends it.
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (mime != nullptr) curl_mime_free(mime);
        if (headerList != nullptr) curl_slist_free_all(headerList);
    }

    HttpClient* client = nullptr;
    RequestId id = 0;
    Kind kind = Kind::kRequest;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    // libcurl is given a pointer into this string, not a copy, so it must stay unchanged for as
    // long as the handle may send it.
    std::string requestBody;
    std::string logName;  // "METHOD scheme://host"
    bool added = false;     // in the multi handle
    bool cancelled = false; // cancelled or destroyed: nothing more is reported

    HttpReplyHandlers reply;
    HttpDownloadHandlers download;
    size_t maxReplyBytes = 0;
    HttpResponse response;
    bool responseReported = false;  // downloads: the response report was made
    std::optional<HttpError> error;  // found by a callback; outranks libcurl's code
    // Starts below zero so that a first count of 0 still passes the "has it grown" test in
    // onProgress.
    int64_t lastSent = -1;
};

// libcurl keeps the address of this client for its socket and timer callbacks, so the object must
// stay where it was constructed. If the multi handle cannot be made the client still works as an
// object, but start refuses each transfer.
HttpClient::HttpClient(RunLoop& loop, HttpClientConfig config) : loop_(loop), config_(std::move(config)) {
    initCurlOnce();
    CURLM* multi = curl_multi_init();
    multi_ = multi;
    if (multi == nullptr) {
        OrvoLog("HTTP client: libcurl's multi handle could not be made");
        return;
    }
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &HttpClient::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &HttpClient::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

HttpClient::~HttpClient() {
    *alive_ = false;
    // The flag is set before the handle is removed, so a callback that libcurl runs during the
    // removal finds the transfer cancelled and reports nothing.
    for (auto& [id, transfer] : transfers_) {
        transfer->cancelled = true;
        if (transfer->added) curl_multi_remove_handle(asMulti(multi_), transfer->easy);
    }
    transfers_.clear();
    cancelled_.clear();
    // Closing the remaining connections can make libcurl call onSocket, which looks into sockets_.
    // The watches are therefore dropped only after this call.
    if (multi_ != nullptr) curl_multi_cleanup(asMulti(multi_));
    multi_ = nullptr;
    for (auto& [fd, watch] : sockets_)
        if (watch) watch->invalidate();
    sockets_.clear();
    if (timer_) timer_->invalidate();
    // The closures queued by failLater hold this pointer, so they must not outlive the client.
    loop_.cancelPerforms(this);
}

// An API origin that does not parse, or plain http on a host that is not loopback, gives false for
// any url. Otherwise the whole origin has to match, so the same host under another scheme is
// refused.
bool HttpClient::sendsTokenTo(std::string_view url) const {
    const std::optional<UrlOrigin> api = urlOrigin(config_.apiOrigin);
    if (!api || (api->scheme != "https" && !isLoopbackHost(api->host))) return false;
    const std::optional<UrlOrigin> target = urlOrigin(url);
    return target && *target == *api;
}

// The shared setup happens in start, the method and body are added here, and addToMulti sets the
// transfer going. Failures are not returned: the caller gets an id in each case and learns of the
// refusal through the failed handler.
HttpClient::RequestId HttpClient::request(HttpRequestSpec spec, HttpReplyHandlers handlers) {
    auto transfer = std::make_unique<Transfer>();
    transfer->kind = Transfer::Kind::kRequest;
    transfer->reply = std::move(handlers);
    transfer->maxReplyBytes = spec.maxReplyBytes;
    std::string method = spec.method;
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    // These methods carry a form in the URL. A form given beside a raw body goes there too, since
    // the body is then taken: a POST with body "x" and form a=1 sends "x" to a URL ending in
    // "?a=1".
    const bool queryForm = method == "GET" || method == "HEAD" || method == "DELETE";
    std::string url = spec.url;
    if (!spec.form.empty() && (queryForm || spec.body)) {
        // A URL that already has a query is extended: "/list?page=2" with the form q=x becomes
        // "/list?page=2&q=x".
        url += (url.find('?') == std::string::npos ? '?' : '&');
        url += escapeForm(spec.form);
    }
    transfer->logName = method + " " + redactedUrl(url);
    HttpFields headers = spec.headers;
    const RequestId id = start(std::move(transfer), url, spec.bearerToken, headers);
    auto it = transfers_.find(id);
    // No handle means that start has already queued the failure, so nothing more may be set up
    // here.
    if (it == transfers_.end() || it->second->easy == nullptr) return id;  // fails in the next pass
    Transfer& t = *it->second;
    // Only letters are accepted because the method is written into the request line as it stands.
    // "patch" has become "PATCH" by now and passes; an empty method or one with a space is
    // refused.
    bool validMethod = !method.empty() && !hasLineBreak(method);
    for (char c : method) validMethod = validMethod && std::isalpha(static_cast<unsigned char>(c));
    if (!validMethod) {
        failLater(id, {HttpErrorKind::kInvalidRequest, 0, "The request's method is not valid."});
        return id;
    }
    // NOBODY makes libcurl send a HEAD and expect no body; without it the transfer would wait for
    // one. A GET needs no option, being libcurl's default.
    if (method == "HEAD") {
        curl_easy_setopt(t.easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        if (spec.body) {
            t.requestBody = std::move(*spec.body);
        } else if (!queryForm) {
            t.requestBody = escapeForm(spec.form);
        }
        // A DELETE without a raw body skips this block and sends none. A POST with neither form
        // nor body enters it and sends an empty body of size 0.
        if (!queryForm || spec.body) {
            // The explicit size lets a raw body contain zero bytes; without it libcurl would
            // measure the data with strlen.
            curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.requestBody.size()));
            curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, t.requestBody.data());
            const std::string type =
                spec.body ? (spec.contentType.empty() ? "application/octet-stream" : spec.contentType)
                          : "application/x-www-form-urlencoded";
            if (!hasLineBreak(type)) t.headerList = curl_slist_append(t.headerList, ("Content-Type: " + type).c_str());
            // Set again although start may have done so: if the request had no headers of its own,
            // the list was null then and the append has just created its head.
            curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headerList);
        }
        // POSTFIELDS turns the request into a POST, so PUT, PATCH and the like have to replace the
        // method name. For a DELETE without a body this is the only option that sets it apart from
        // a GET.
        if (method != "POST") curl_easy_setopt(t.easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    addToMulti(t);
    return id;
}

HttpClient::RequestId HttpClient::upload(HttpUploadSpec spec, HttpReplyHandlers handlers) {
    auto transfer = std::make_unique<Transfer>();
    transfer->kind = Transfer::Kind::kUpload;
    transfer->reply = std::move(handlers);
    transfer->maxReplyBytes = spec.maxReplyBytes;
    transfer->logName = "POST " + redactedUrl(spec.url);
    const RequestId id = start(std::move(transfer), spec.url, spec.bearerToken, spec.headers);
    auto it = transfers_.find(id);
    if (it == transfers_.end() || it->second->easy == nullptr) return id;
    Transfer& t = *it->second;

    // The file must be a readable regular file now; libcurl reads it while it sends.
    struct stat info = {};
    const int fd = ::open(spec.filePath.c_str(), O_RDONLY | O_CLOEXEC);
    // A directory can be opened for reading too, so a successful open alone is not enough; fstat
    // tells whether it is a regular file.
    const bool readable = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0) ::close(fd);
    if (!readable) {
        failLater(id, {HttpErrorKind::kInvalidRequest, 0, "The file to upload cannot be read."});
        return id;
    }
    // The structure belongs to the transfer at once, so the early returns below leave nothing to
    // free by hand. From here ok carries the first failure along: once false, no further part is
    // added.
    bool ok = (t.mime = curl_mime_init(t.easy)) != nullptr;
    for (const auto& [name, value] : spec.fields) {
        curl_mimepart* part = ok ? curl_mime_addpart(t.mime) : nullptr;
        // Passing the size keeps zero bytes inside a value.
        ok = part != nullptr && curl_mime_name(part, name.c_str()) == CURLE_OK &&
             curl_mime_data(part, value.data(), value.size()) == CURLE_OK;
    }
    const std::string fileName =
        spec.fileName.empty() ? std::filesystem::path(spec.filePath).filename().string() : spec.fileName;
    const std::string type = spec.fileContentType.empty() ? "application/octet-stream" : spec.fileContentType;
    curl_mimepart* file = ok ? curl_mime_addpart(t.mime) : nullptr;
    // curl_mime_filedata also sets the part's file name from the path, so curl_mime_filename has
    // to come after it to take effect. The file's content is read during the transfer, not here.
    ok = file != nullptr && curl_mime_name(file, spec.fileField.c_str()) == CURLE_OK &&
         curl_mime_filedata(file, spec.filePath.c_str()) == CURLE_OK &&
         curl_mime_filename(file, fileName.c_str()) == CURLE_OK && curl_mime_type(file, type.c_str()) == CURLE_OK &&
         curl_easy_setopt(t.easy, CURLOPT_MIMEPOST, t.mime) == CURLE_OK;
    if (!ok || hasLineBreak(fileName) || hasLineBreak(type)) {
        failLater(id, {HttpErrorKind::kInvalidRequest, 0, "The upload could not be prepared."});
        return id;
    }
    addToMulti(t);
    return id;
}

// No reply limit is set, because onWrite applies maxReplyBytes only to the other kinds; a
// download's body is passed on instead of collected.
HttpClient::RequestId HttpClient::download(std::string url, std::string bearerToken, HttpDownloadHandlers handlers) {
    auto transfer = std::make_unique<Transfer>();
    transfer->kind = Transfer::Kind::kDownload;
    transfer->download = std::move(handlers);
    transfer->logName = "GET " + redactedUrl(url);
    const RequestId id = start(std::move(transfer), url, bearerToken, {});
    auto it = transfers_.find(id);
    if (it == transfers_.end() || it->second->easy == nullptr) return id;
    Transfer& t = *it->second;
    addToMulti(t);
    return id;
}

// Registers the transfer and makes its easy handle with what every transfer shares. When that
// cannot be done the transfer stays registered without a handle and fails in the next pass.
HttpClient::RequestId HttpClient::start(std::unique_ptr<Transfer> owned, const std::string& url,
                                        const std::string& token, const HttpFields& headers) {
    // The transfer enters the table before anything can fail, so isRunning and cancel know the id
    // even when the request is refused. The reference t stays good when the owning pointer moves,
    // as the object itself does not; libcurl is given its address below.
    const RequestId id = nextId_++;
    owned->client = this;
    owned->id = id;
    Transfer& t = *owned;
    transfers_.emplace(id, std::move(owned));

    if (multi_ == nullptr || !urlOrigin(url)) {
        failLater(id, {HttpErrorKind::kInvalidRequest, 0, "The address is not an http or https URL."});
        return id;
    }
    for (const auto& [name, value] : headers) {
        // A colon is refused in the name because it would move the boundary: name "A:B" with value
        // "c" would be read as header "A" with value "B: c".
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
            failLater(id, {HttpErrorKind::kInvalidRequest, 0, "A header of the request is not valid."});
            return id;
        }
        t.headerList = curl_slist_append(t.headerList, (name + ": " + value).c_str());
    }
    t.easy = curl_easy_init();
    if (t.easy == nullptr) {
        failLater(id, {HttpErrorKind::kNetwork, 0, "The request could not be made."});
        return id;
    }
    CURL* e = t.easy;
    // libcurl copies string options, so the url and token arguments may go away after this method
    // returns.
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // This pointer is how finishTransfers gets from a libcurl message back to the transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl require that the certificate names the host; VERIFYPEER by itself
    // checks only the chain of trust.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, config_.caFile.c_str());
    // Zero would mean libcurl's own default rather than no wait, so the result is at least 1 ms:
    // 0.0004 seconds is 0.4 ms and is raised to 1.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1.0, config_.connectTimeoutSeconds * 1000.0)));
    // Zero would switch the stall check off, hence the lower bound of 1 here and for the time. No
    // limit on the total duration is set, so a long transfer that keeps moving is not cut short.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<int64_t>(1, config_.lowSpeedBytesPerSecond)));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<int64_t>(1, config_.lowSpeedSeconds)));
    if (!config_.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, config_.userAgent.c_str());
    if (t.headerList != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    // A redirect never carries the token away from the host, port and scheme it was meant for.
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (!token.empty() && sendsTokenTo(url)) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(e, CURLOPT_XOAUTH2_BEARER, token.c_str());
    }

    using DataCallback = size_t (*)(char*, size_t, size_t, void*);
    // The callbacks are stored as plain function pointers because a lambda object cannot be read
    // back from curl_easy_setopt's variadic arguments. libcurl passes 1 as the element size, so n
    // alone is the byte count.
    const DataCallback onHeader = [](char* data, size_t, size_t n, void* self) -> size_t {
        Transfer& t = *static_cast<Transfer*>(self);
        const std::string_view line(data, n);
        if (line.substr(0, 5) == "HTTP/") {
            t.response.headers.clear();  // a new response: after a redirect or a 100 Continue
        } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string name = trim(line.substr(0, colon));
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            // The line "Content-Type: text/html" followed by CR LF is stored as "content-type" and
            // "text/html". Beyond 200 headers further ones are dropped, but n is still returned,
            // so the transfer goes on.
            if (t.response.headers.size() < 200) t.response.headers.emplace_back(name, trim(line.substr(colon + 1)));
        }
        return n;
    };
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

    // Returning fewer bytes than were given makes libcurl end the transfer with a write error. The
    // branches that do so for a failure store the real reason in t.error first, and
    // finishTransfers reports that one.
    const DataCallback onWrite = [](char* data, size_t, size_t n, void* self) -> size_t {
        Transfer& t = *static_cast<Transfer*>(self);
        if (t.cancelled) return 0;
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        // The body of a redirect that libcurl follows is not the reply.
        if (status >= 300 && status < 400) return n;
        // This ends an error reply at its first body bytes. One without a body does not get here
        // and is caught by the status test in finishTransfers.
        if (status < 200 || status >= 300) {
            t.error = statusError(static_cast<int>(status));
            return 0;
        }
        t.response.status = static_cast<int>(status);
        if (t.kind != Transfer::Kind::kDownload) {
            // Tested before appending, so the kept body stays within the limit, and reaching it
            // exactly is allowed: with a limit of 10 and 8 bytes held, 2 more pass and 3 fail.
            if (t.response.body.size() + n > t.maxReplyBytes) {
                t.error = HttpError{HttpErrorKind::kTooLarge, 0, "The service's reply is too large."};
                return 0;
            }
            t.response.body.append(data, n);
            return n;
        }
        // The handlers called from here may cancel this transfer. It is then parked in cancelled_
        // rather than freed, so t can still be read afterwards, and the flag is tested after each
        // call.
        if (!t.responseReported) {
            t.responseReported = true;
            curl_off_t length = -1;
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (t.download.response) t.download.response(static_cast<int>(status), length < 0 ? -1 : length);
            if (t.cancelled) return 0;
        }
        // Without a data handler the chunk counts as taken and is discarded.
        const size_t taken = t.download.data ? t.download.data(std::string_view(data, n)) : n;
        if (t.cancelled) return 0;
        if (taken != n) {
            t.error = HttpError{HttpErrorKind::kWriteFailed, 0, "The downloaded data could not be stored."};
            return 0;
        }
        return n;
    };
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    // Upload progress; a cancelled transfer is also ended here when no data flows.
    using ProgressCallback = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // libcurl calls this repeatedly, also when nothing has moved, so only a higher count than the
    // last is reported. A non-zero result aborts the transfer.
    const ProgressCallback onProgress = [](void* self, curl_off_t, curl_off_t, curl_off_t upTotal,
                                           curl_off_t upNow) -> int {
        Transfer& t = *static_cast<Transfer*>(self);
        if (t.cancelled) return 1;
        if (t.kind != Transfer::Kind::kUpload || !t.reply.sent) return 0;
        if (upTotal <= 0 || upNow <= t.lastSent) return 0;
        t.lastSent = upNow;
        t.reply.sent(upNow, upTotal);
        return t.cancelled ? 1 : 0;
    };
    // Progress is off by default in libcurl, and onProgress would not be called without this.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    return id;
}

// Hands the transfer to libcurl; from inside libcurl's callbacks, once libcurl has returned.
void HttpClient::addToMulti(Transfer& transfer) {
    // libcurl refuses to have a handle added from within its own callbacks. The id is queued
    // rather than a pointer, since the transfer may be cancelled and freed before runMulti comes
    // to it.
    if (curlDepth_ > 0) {
        pendingAdds_.push_back(transfer.id);
        return;
    }
    if (curl_multi_add_handle(asMulti(multi_), transfer.easy) != CURLM_OK) {
        failLater(transfer.id, {HttpErrorKind::kNetwork, 0, "The transfer could not be started."});
        return;
    }
    transfer.added = true;
}

// Failing in a later pass means the caller has its id before the failed handler runs. The handle,
// if there is one, is not in the multi handle at this point, so freeing the transfer is enough.
void HttpClient::failLater(RequestId id, HttpError error) {
    OrvoLog("HTTP client: request %llu refused: %s", static_cast<unsigned long long>(id), error.message.c_str());
    loop_.performAfter(0.0, this, [this, id, error = std::move(error)] {
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;  // cancelled meanwhile
        // The transfer moves into a local before its handler runs: the handler then finds the id
        // gone, and the handler object survives even if the client is destroyed in the call. No
        // member is touched after it.
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers_.erase(it);
        transfer->cancelled = true;
        if (transfer->kind == Transfer::Kind::kDownload) {
            if (transfer->download.failed) transfer->download.failed(error);
        } else if (transfer->reply.failed) {
            transfer->reply.failed(error);
        }
    });
}

// Takes the transfer out of the multi handle and the table and frees it; inside libcurl the
// freeing waits until libcurl has returned.
void HttpClient::remove(Transfer& transfer) {
    transfer.cancelled = true;
    auto it = transfers_.find(transfer.id);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> owned = std::move(it->second);
    transfers_.erase(it);
    // The table entry is already gone, so isRunning answers false at once, while the object stays
    // alive for the libcurl call that is still using it.
    if (curlDepth_ > 0) {
        cancelled_.push_back(std::move(owned));
        return;
    }
    // The owning pointer frees the easy handle at the end of this method, so the handle has to
    // leave the multi handle first.
    if (owned->added) curl_multi_remove_handle(asMulti(multi_), owned->easy);
    owned->added = false;
}

bool HttpClient::cancel(RequestId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return false;
    remove(*it->second);
    return true;
}

// libcurl calls this whenever its interest in a socket changes. sockets_ holds one entry per
// descriptor: a valid watch gets new events, and a missing or ended one is replaced.
int HttpClient::onSocket(void*, int fd, int what, void* self, void*) {
    HttpClient& client = *static_cast<HttpClient*>(self);
    auto it = client.sockets_.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it != client.sockets_.end()) {
            // The system can give the same descriptor number to a later socket, so the old watch
            // must end here.
            if (it->second) it->second->invalidate();
            client.sockets_.erase(it);
        }
        return 0;
    }
    WatchEvents events = WatchEvents::kNone;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events = events | WatchEvents::kReadable;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events = events | WatchEvents::kWritable;
    if (it != client.sockets_.end() && it->second && it->second->isValid()) {
        it->second->setEvents(events);
        return 0;
    }
    client.sockets_[fd] = client.loop_.watchDescriptor(
        fd, events, [&client](DescriptorWatch& watch, WatchEvents ready) { client.socketEvent(watch.fd(), ready); });
    return 0;
}

// There is one timer at most, and each call replaces it; a negative timeout only removes it. A
// timeout of 0 ms becomes 0.001 s, 250 ms becomes 0.25 s, and anything above an hour is cut to
// 3600 s.
int HttpClient::onTimer(void*, long timeoutMs, void* self) {
    HttpClient& client = *static_cast<HttpClient*>(self);
    if (client.timer_) client.timer_->invalidate();
    client.timer_.reset();
    if (timeoutMs < 0) return 0;
    // libcurl must not be called from inside this callback: the timer runs it in a later pass.
    const double seconds = std::max(0.001, static_cast<double>(std::min<long>(timeoutMs, 3600000)) / 1000.0);
    client.timer_ = client.loop_.scheduleTimer(seconds, false, [&client](Timer&) { client.timeoutDue(); });
    return 0;
}

void HttpClient::socketEvent(int fd, WatchEvents ready) {
    int mask = 0;
    if (hasAny(ready, WatchEvents::kReadable)) mask |= CURL_CSELECT_IN;
    if (hasAny(ready, WatchEvents::kWritable)) mask |= CURL_CSELECT_OUT;
    // A hang-up is passed on as readable too, so that libcurl reads what is left and sees the end
    // of the stream.
    if (hasAny(ready, WatchEvents::kClosed)) mask |= CURL_CSELECT_ERR | CURL_CSELECT_IN;
    // A finished or failed handler called within runMulti may destroy this client. The local copy
    // of the pointer outlives it and tells whether members may still be used.
    const std::shared_ptr<bool> alive = alive_;
    runMulti(fd, mask);
    if (!*alive) return;
    // The loop ends a watch after a hang-up; a socket libcurl still holds is watched again.
    if (hasAny(ready, WatchEvents::kClosed)) {
        auto it = sockets_.find(fd);
        // The entry is looked up again because runMulti may have removed it, or onSocket may have
        // put a valid watch in its place; only an ended one is renewed.
        if (it != sockets_.end() && it->second && !it->second->isValid()) {
            const WatchEvents events = it->second->events();
            it->second = loop_.watchDescriptor(
                fd, events, [this](DescriptorWatch& watch, WatchEvents r) { socketEvent(watch.fd(), r); });
        }
    }
}

void HttpClient::timeoutDue() {
    // Cleared before runMulti, since libcurl may ask for a new timer during that call and clearing
    // afterwards would lose it.
    timer_.reset();
    runMulti(CURL_SOCKET_TIMEOUT, 0);
}

// Both the socket watches and the timer come through here. The counter marks the time inside
// libcurl, when add and remove must be put off. Reporting comes last because its handlers may
// destroy the client, after which no member may be used.
void HttpClient::runMulti(int fd, int mask) {
    if (multi_ == nullptr) return;
    int running = 0;
    ++curlDepth_;
    curl_multi_socket_action(asMulti(multi_), fd, mask, &running);
    --curlDepth_;
    // Transfers cancelled from inside libcurl's callbacks leave now; their connections close.
    for (std::unique_ptr<Transfer>& transfer : cancelled_)
        if (transfer->added) curl_multi_remove_handle(asMulti(multi_), transfer->easy);
    cancelled_.clear();
    std::vector<RequestId> adds = std::move(pendingAdds_);
    pendingAdds_.clear();
    // An id cancelled after it was queued is no longer in the table and is skipped.
    for (RequestId id : adds)
        if (auto it = transfers_.find(id); it != transfers_.end()) addToMulti(*it->second);
    finishTransfers();
}

// Reports the transfers libcurl has ended, each once, after taking it out of the table.
void HttpClient::finishTransfers() {
    const std::shared_ptr<bool> alive = alive_;
    int queued = 0;
    // The flag is tested first, because multi_ is itself a member and may not be read once a
    // handler has destroyed the client.
    while (*alive && multi_ != nullptr) {
        CURLMsg* message = curl_multi_info_read(asMulti(multi_), &queued);
        if (message == nullptr) break;
        if (message->msg != CURLMSG_DONE) continue;
        // The code is copied now because the message does not survive curl_multi_remove_handle
        // below.
        const CURLcode code = message->data.result;
        Transfer* found = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &found);
        if (found == nullptr) continue;
        auto it = transfers_.find(found->id);
        if (it == transfers_.end()) continue;
        // The local takes ownership, so the handlers and the reply stay valid even if a handler
        // destroys the client. curlDepth_ is 0 by now, so a handler can start another transfer
        // directly.
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers_.erase(it);
        curl_multi_remove_handle(asMulti(multi_), transfer->easy);
        transfer->added = false;

        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        // The order decides which cause is reported. For a 404 with a body, onWrite has stored
        // kStatus and libcurl adds a write error, and kStatus wins. A 404 without a body ends with
        // CURLE_OK and is caught by the status test.
        std::optional<HttpError> error = transfer->error;
        if (!error && code != CURLE_OK) error = errorFromCurl(code);
        if (!error && (status < 200 || status >= 300)) error = statusError(static_cast<int>(status));
        transfer->cancelled = true;  // nothing more from libcurl's side
        if (error) {
            OrvoLog("HTTP client: %s failed: %s", transfer->logName.c_str(), error->message.c_str());
            if (transfer->kind == Transfer::Kind::kDownload) {
                if (transfer->download.failed) transfer->download.failed(*error);
            } else if (transfer->reply.failed) {
                transfer->reply.failed(*error);
            }
            continue;
        }
        if (transfer->kind == Transfer::Kind::kDownload) {
            // A download with an empty body does not reach the report in onWrite, so it is made
            // here and still comes before finished.
            if (!transfer->responseReported && transfer->download.response) {
                curl_off_t length = -1;
                curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                transfer->download.response(static_cast<int>(status), length < 0 ? -1 : length);
                if (!*alive) return;
            }
            if (transfer->download.finished) transfer->download.finished();
        } else {
            // Set here because a reply without a body, such as a 204 or the answer to a HEAD, did
            // not pass through onWrite.
            transfer->response.status = static_cast<int>(status);
            if (transfer->reply.finished) transfer->reply.finished(std::move(transfer->response));
        }
    }
}

}  // namespace orvo
