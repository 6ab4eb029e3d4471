// Tests of the HTTP server: raw requests written on loopback sockets, the run loop driven here.
#include "platform/net/HttpServer.h"

#include "support/HttpTestClient.h"
#include "support/PlatformTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::HttpReply;
using orvo::HttpRequest;
using orvo::HttpServer;

using Response = orvo::test::HttpResponse;

// Runs a real HttpServer on a loopback port inside the test's own process and checks what comes
// back on the wire. Requests go out as raw text through a test client that also turns loop_, so
// client and server advance together without a second thread. Requests that handle() declines fall
// through to the files under docroot; those it takes are answered with the fields it was given.
// For uploads it leaves that text in uploaded_, which tests read afterwards to learn whether a
// body reached the handler. The folder, the loop and the server depend on each other in that
// order, also when they are destroyed.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "docroot/sub");
        std::ofstream(dir_ / "docroot/index.html") << "<p>index</p>";
        // Each byte equals its offset, so a range reply names what was cut: bytes=2-4 must give
        // "234".
        std::ofstream(dir_ / "docroot/a.txt") << "0123456789";
        std::ofstream(dir_ / "docroot/sub/x.txt") << "x";
        // Lies beside docroot, not in it. The path cases and the link below aim at it, and a reply
        // of 200 would mean the server had left its folder.
        std::ofstream(dir_ / "secret") << "secret";
        std::filesystem::create_symlink(dir_ / "secret", dir_ / "docroot/link");
        startServer(30);
    }

    void startServer(uint32_t idleTimeoutSeconds) {
        // The old server goes first. Without this line the assignment below would construct the
        // new server while the old one still held the same loop and upload folder.
        server_.reset();
        orvo::HttpServerConfig config;
        config.idleTimeoutSeconds = idleTimeoutSeconds;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // number in use is read back from server_->port().
        config.port = 0;
        config.loopbackOnly = true;
        config.docroot = dir_ / "docroot";
        config.uploadParent = dir_ / "Uploads";
        // The limit is a callable, not a number. Here it gives 1048576 bytes, or 0x100000; the
        // chunked case below sends 0x100001, one byte more.
        config.maxBodyBytes = [] { return uint64_t{1} << 20; };
        server_ = std::make_unique<HttpServer>(loop_, config, [this](const HttpRequest& r) { return handle(r); });
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        ASSERT_NE(server_->port(), 0);
    }

    // "/api" answers what it was given; "/upload" what the reader stored, read while it lies there.
    std::optional<HttpReply> handle(const HttpRequest& request) {
        // The path is a list of elements and is empty for "/", so this must come before path[0] is
        // read. Returning none hands the request on to the files in docroot, which is how "/"
        // yields index.html.
        if (request.path.empty()) return std::nullopt;
        // The text starts with the method and then gets name=value pairs, so /api?a=1%20b reads
        // back as "GET;a=1 b;".
        std::string text = request.method + (request.head ? " head" : "") + ";";
        for (const auto& [name, value] : request.fields) text += name + "=" + value + ";";
        if (request.path[0] == "api") return HttpReply::text(text);
        if (request.path[0] == "upload") {
            // The temporary file has a new path at each upload, so only its name goes into the
            // text. That keeps the expected string fixed.
            for (const auto& [name, value] : request.upload) text += name + (name == "tmpfilename" ? "" : "=" + value) + ";";
            // The stored file must be read here, during the request: the tests demand that it is
            // gone once the reply has arrived.
            if (request.upload.count("tmpfilename") != 0) text += "bytes=" + orvo::test::readText(request.upload.at("tmpfilename"));
            // The redirect does not carry this text, so it is kept for the test to compare. A
            // later upload that reaches this point overwrites it.
            uploaded_ = text;
            return HttpReply::redirect("/");
        }
        return std::nullopt;
    }

    int connectClient() { return client().connectClient(); }
    template <typename Done>
    bool drive(int fd, short events, Done done) { return client().drive(fd, events, done); }
    Response exchange(const std::string& raw, bool closeEarly = false) { return client().exchange(raw, closeEarly); }
    // A new client for each call takes the port as it is at that moment, so the helpers keep
    // working after startServer() has replaced the server.
    orvo::test::HttpTestClient client() { return orvo::test::HttpTestClient(loop_, server_->port()); }

    size_t uploadFiles() { return uploadSizes().size(); }
    // Looks two levels down, at Uploads/folder/file, and lists files only: an empty folder inside
    // Uploads counts as no upload. Uploads itself must exist, since directory_iterator throws for
    // a missing folder.
    std::vector<uintmax_t> uploadSizes() {
        std::vector<uintmax_t> sizes;
        for (const auto& folder : std::filesystem::directory_iterator(dir_ / "Uploads")) {
            for (const auto& file : std::filesystem::directory_iterator(folder)) sizes.push_back(file.file_size());
        }
        return sizes;
    }
    void leaveMidway(uintmax_t atLeast);

    // Declared first because dir_ is initialised from it, and destroyed last, after the server
    // that uses files under it.
    orvo::test::TempDir tmp_;
    std::filesystem::path dir_ = tmp_.path();
    // Must stand before server_: members are destroyed in reverse order, so the server goes while
    // its loop still exists.
    orvo::RunLoop loop_;
    std::unique_ptr<HttpServer> server_;
    // Stays empty until an upload reaches handle(), which lets leaveMidway() prove that a broken
    // one did not.
    std::string uploaded_;
};

// extra holds whole header lines, each with its own CRLF, such as "Range: bytes=2-4\r\n".
std::string get(const std::string& path, const std::string& extra = "") { return orvo::test::httpGet(path, extra); }

std::string post(const std::string& path, const std::string& type, const std::string& body,
                 const std::string& extra = "") {
    return orvo::test::httpPost(path, type, body, extra);
}

// Gives one part without the closing delimiter. Callers append "--B--" to end the body, or leave
// it out to keep the upload unfinished; B has to match the boundary in their Content-Type.
std::string multipart(const std::string& disposition, const std::string& data) {
    return orvo::test::multipartPart(disposition, data);
}

TEST_F(HttpServerTest, RawRequestsGetTheirStatusAndBody) {
    // The first part claims the field name that the reader uses for its own temporary file. The
    // handler must still get the path of the stored file, which the final check proves by the
    // bytes RIFFdata.
    const std::string upload = multipart("form-data; name=\"tmpfilename\"", "/etc/passwd") +
                               multipart("form-data; name=\"newfile\"; filename=\"take.wav\"", "RIFFdata") + "--B--\r\n";
    struct Case {
        std::string what;
        std::string raw;
        int status;
        std::optional<std::string> body;  // none: not checked
    };
    // Range ends are clamped to the ten bytes: 8-100 gives bytes 8 to 9, and -20 gives the whole
    // file, still as 206. A range that starts at or past the end, or asks for the last 0 bytes,
    // gets 416. Malformed, backward, multiple or foreign-unit ranges are ignored and answered with
    // 200. The form of 70000 bytes is below the body limit of 1048576, so its 413 comes from a
    // separate, smaller limit for forms.
    const std::vector<Case> cases = {
        {"the index", get("/"), 200, "<p>index</p>"},
        {"a document", get("/a.txt"), 200, "0123456789"},
        {"a document in a folder", get("/sub/x.txt"), 200, "x"},
        {"an escaped dot inside a name", get("/a%2Etxt"), 200, "0123456789"},
        {"a missing document", get("/missing"), 404, std::nullopt},
        {"escaped ../", get("/%2E%2E%2Fsecret"), 404, std::nullopt},
        {"lower-case escaped ../", get("/%2e%2e%2fsecret"), 404, std::nullopt},
        {"..%2F", get("/..%2Fsecret"), 404, std::nullopt},
        {"raw ..", get("/../secret"), 404, std::nullopt},
        {"raw .. after a folder", get("/sub/../a.txt"), 404, std::nullopt},
        {"a dot element", get("/./a.txt"), 404, std::nullopt},
        {"an empty element", get("//a.txt"), 404, std::nullopt},
        {"a trailing slash", get("/sub/"), 404, std::nullopt},
        {"an escaped NUL", get("/a.txt%00"), 404, std::nullopt},
        {"an overlong dot", get("/%C0%AE%C0%AE/secret"), 404, std::nullopt},
        {"a cut escape", get("/a.txt%2"), 404, std::nullopt},
        {"a symbolic link out of the folder", get("/link"), 404, std::nullopt},
        {"a folder", get("/sub"), 404, std::nullopt},
        {"PUT", "PUT /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx", 405, std::nullopt},
        {"DELETE", "DELETE /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 405, std::nullopt},
        {"HEAD", "HEAD /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 200, ""},
        {"range a-b", get("/a.txt", "Range: bytes=2-4\r\n"), 206, "234"},
        {"range a-", get("/a.txt", "Range: bytes=7-\r\n"), 206, "789"},
        {"range -n", get("/a.txt", "Range: bytes=-3\r\n"), 206, "789"},
        {"range -n above the size", get("/a.txt", "Range: bytes=-20\r\n"), 206, "0123456789"},
        {"range end past the end", get("/a.txt", "Range: bytes=8-100\r\n"), 206, "89"},
        {"range past the end", get("/a.txt", "Range: bytes=10-\r\n"), 416, std::nullopt},
        {"range -0", get("/a.txt", "Range: bytes=-0\r\n"), 416, std::nullopt},
        {"range backwards", get("/a.txt", "Range: bytes=5-2\r\n"), 200, "0123456789"},
        {"range malformed", get("/a.txt", "Range: bytes=abc\r\n"), 200, "0123456789"},
        {"range of another unit", get("/a.txt", "Range: lines=1-2\r\n"), 200, "0123456789"},
        {"several ranges", get("/a.txt", "Range: bytes=0-1,3-4\r\n"), 200, "0123456789"},
        {"range end of 20 digits", get("/a.txt", "Range: bytes=0-99999999999999999999\r\n"), 206, "0123456789"},
        {"range start of 20 digits", get("/a.txt", "Range: bytes=99999999999999999999-\r\n"), 416, std::nullopt},
        {"a foreign Host", "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n", 403, std::nullopt},
        {"a foreign Host with a port", "GET / HTTP/1.1\r\nHost: evil.example:8080\r\nConnection: close\r\n\r\n", 403, std::nullopt},
        {"no Host", "GET / HTTP/1.0\r\n\r\n", 403, std::nullopt},
        {"localhost with a port", "GET /a.txt HTTP/1.1\r\nHost: LocalHost:8080\r\nConnection: close\r\n\r\n", 200, "0123456789"},
        {"a foreign Origin", post("/api", "text/plain", "", "Origin: http://evil.example\r\n"), 403, std::nullopt},
        {"a null Origin", post("/api", "text/plain", "", "Origin: null\r\n"), 403, std::nullopt},
        {"the page's own Origin", post("/api", "text/plain", "", "Origin: http://127.0.0.1\r\n"), 200, "POST;"},
        {"a GET with a foreign Origin reads", get("/api", "Origin: http://evil.example\r\n"), 200, "GET;"},
        {"query fields, the upload's names dropped", get("/api?a=1%20b&tmpfilename=/x&newfile=y&a=2"), 200, "GET;a=1 b;"},
        {"a query that does not unescape", get("/api?a=%C0%AE"), 400, std::nullopt},
        {"a forged form field", post("/api", "application/x-www-form-urlencoded", "_method=DELETE&tmpfilename=%2Fetc%2Fpasswd&x=a+b"),
         200, "POST;_method=DELETE;x=a b;"},
        {"a form that does not unescape", post("/api", "application/x-www-form-urlencoded", "a=%ZZ"), 400, std::nullopt},
        {"a form above its limit", post("/api", "application/x-www-form-urlencoded", std::string(70000, 'a')), 413, std::nullopt},
        {"an upload", post("/upload", "multipart/form-data; boundary=B", upload), 302, std::nullopt},
        {"a multipart body without a boundary", post("/upload", "multipart/form-data", upload), 400, std::nullopt},
        {"a cut multipart body", post("/upload", "multipart/form-data; boundary=B", upload.substr(0, 60)), 400, std::nullopt},
        {"a too-large Content-Length, no body sent",
         "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
         "Content-Length: 99999999999\r\n\r\n", 413, std::nullopt},
        {"a chunked body above the limit",
         "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
         "Transfer-Encoding: chunked\r\n\r\n100001\r\n" + std::string(0x100001, 'z') + "\r\n0\r\n\r\n", 413, std::nullopt},
    };
    // The rows share one server, so a row that upset it would also show in the rows after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Response response = exchange(c.raw);
        EXPECT_EQ(response.status, c.status);
        // An empty expected body is still checked: the HEAD row must get none, which differs from
        // a row that leaves the body open.
        if (c.body) {
            EXPECT_EQ(response.body, *c.body);
        }
        // Checked after each row, refused ones included, so a leftover file is reported under the
        // row that caused it.
        EXPECT_EQ(uploadFiles(), 0u) << "no upload outlives its request";
    }
    // The rows after the good upload also post to /upload. Had one of them reached handle(), it
    // would have replaced this text.
    EXPECT_EQ(uploaded_, "POST;newfile=take.wav;tmpfilename;bytes=RIFFdata");
}

TEST_F(HttpServerTest, RepliesCarryTheirHeaders) {
    const Response page = exchange(get("/"));
    // The searched strings include the closing CRLF, so a value has to match to its end:
    // "Content-Length: 10" would otherwise also be found in a length of 100.
    EXPECT_NE(page.headers.find("Content-Security-Policy: default-src 'self'\r\n"), std::string::npos);
    EXPECT_NE(page.headers.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE(page.headers.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    // HEAD sends no body but must still announce the ten bytes that a GET would return.
    const Response head = exchange("HEAD /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(head.headers.find("Content-Length: 10\r\n"), std::string::npos);
    const Response range = exchange(get("/a.txt", "Range: bytes=2-4\r\n"));
    EXPECT_NE(range.headers.find("Content-Range: bytes 2-4/10\r\n"), std::string::npos);
    EXPECT_NE(range.headers.find("Accept-Ranges: bytes\r\n"), std::string::npos);
    // With no range to name, a 416 reply puts * in its place and still tells the size.
    const Response unsatisfiable = exchange(get("/a.txt", "Range: bytes=10-\r\n"));
    EXPECT_NE(unsatisfiable.headers.find("Content-Range: bytes */10\r\n"), std::string::npos);
    const Response put = exchange("PUT /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(put.headers.find("Allow: GET, HEAD, POST\r\n"), std::string::npos);
    // The body is not multipart and is empty, yet the request reaches handle(), whose redirect is
    // what is tested here.
    const Response redirect = exchange(post("/upload", "text/plain", ""));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_NE(redirect.headers.find("Location: /\r\n"), std::string::npos);
}

// Sends a multipart upload of 50000 bytes with 1000 bytes missing, waits until written bytes
// reach atLeast, then closes the connection.
void HttpServerTest::leaveMidway(uintmax_t atLeast) {
    const std::string body = multipart("form-data; name=\"newfile\"; filename=\"take.wav\"", std::string(50000, 'd'));
    // Content-Length promises 1000 bytes more than are sent, so the server keeps waiting and the
    // request is still open when the client closes.
    const std::string raw = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                            "Content-Length: " + std::to_string(body.size() + 1000) + "\r\n\r\n" + body;
    const int fd = connectClient();
    size_t sent = 0;
    // The body may not fit the socket buffers at once. Sending in steps between turns of the loop
    // gives the server, which runs on this same thread, the chance to read.
    ASSERT_TRUE(drive(fd, POLLOUT, [&] {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
        // test process.
        const ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        // A failed or partial send only moves the offset by what was taken, so the next call
        // continues at the right byte.
        if (n > 0) sent += static_cast<size_t>(n);
        return sent == raw.size();
    }));
    // The file must be seen before the client closes. Otherwise the wait for no files below could
    // succeed before an upload had begun. The size of the list is tested first, so sizes[0] is
    // read only when it exists.
    EXPECT_TRUE(drive(-1, 0, [&] {
        const auto sizes = uploadSizes();
        return sizes.size() == 1 && sizes[0] >= atLeast;
    })) << "the upload is being written";
    ::close(fd);
    EXPECT_TRUE(drive(-1, 0, [&] { return uploadFiles() == 0; })) << "and removed when the client leaves";
    // An incomplete body must not be handed to handle().
    EXPECT_EQ(uploaded_, "");
    EXPECT_EQ(exchange(get("/a.txt")).status, 200);
}

TEST_F(HttpServerTest, AClientLeavingMidwayLeavesNoFile) {
    // The margin of 10 below the 50000 data bytes leaves room for a tail that the reader may hold
    // back while it could still begin a delimiter.
    leaveMidway(49990);  // all bytes sent are written: the hang-up is seen at once
}

TEST_F(HttpServerTest, AHangUpThatCameWithTheLastBytesEndsByTheIdleTimeout) {
    // libmicrohttpd (epoll, edge-triggered) misses a hang-up that arrived with the data it read
    // last; the idle timeout (made short here) ends that connection and its upload.
    startServer(1);
    // One written byte is enough here, so the client may close while the server still has data to
    // read, which is the case described above.
    leaveMidway(1);
}

TEST_F(HttpServerTest, StopClosesThePortAndRemovesUnfinishedUploads) {
    // Far fewer than the promised 100000 bytes follow, so the upload is still open when the server
    // stops.
    const std::string raw = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                            "Content-Length: 100000\r\n\r\n" +
                            multipart("form-data; name=\"newfile\"; filename=\"take.wav\"", "partial");
    const int fd = connectClient();
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    // Stopping before the file exists would make the check for an empty folder prove nothing.
    EXPECT_TRUE(drive(-1, 0, [&] { return uploadFiles() == 1; }));
    const uint16_t port = server_->port();
    // The client is still connected at this point, so it is stop() that must remove the file, not
    // the hang-up.
    server_->stop();
    ::close(fd);
    EXPECT_FALSE(server_->isRunning());
    // Stricter than uploadFiles() == 0: the folder that held the upload must be gone too, while
    // Uploads itself remains.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "Uploads"));
    EXPECT_TRUE(orvo::test::connectionRefused(port));
    // A watch left on the loop would refer to a descriptor that the stopped server no longer owns.
    EXPECT_EQ(loop_.watchCount(), 0u);

    // Started again, the server takes the port the system chose at its first start.
    std::string error;
    ASSERT_TRUE(server_->start(error)) << error;
    // The configuration still says port 0, so without remembering the first choice a restart could
    // land on another port.
    EXPECT_EQ(server_->port(), port);
    EXPECT_EQ(exchange(get("/a.txt")).body, "0123456789");
}

TEST_F(HttpServerTest, ABusyPortIsAnErrorAndTheFirstServerGoesOn) {
    orvo::HttpServerConfig config;
    config.port = server_->port();
    config.loopbackOnly = true;
    // A folder of its own keeps the second server away from the uploads of the first.
    config.uploadParent = dir_ / "Uploads2";
    // No handler is needed, since start() fails before a request could arrive.
    HttpServer second(loop_, config, nullptr);
    std::string error;
    EXPECT_FALSE(second.start(error));
    // The system's own text for EADDRINUSE, passed on unchanged.
    EXPECT_EQ(error, "Address already in use");
    EXPECT_FALSE(second.isRunning());
    EXPECT_EQ(exchange(get("/a.txt")).body, "0123456789");
}

TEST(ParseRangeTest, RangesOfAFile) {
    using orvo::ByteRange;
    struct Case {
        std::string header;
        uint64_t size;
        std::optional<std::pair<uint64_t, uint64_t>> range;  // none: whole file; (1, 0): 416
    };
    // A suffix counts from the end: -1 of 10 bytes is 9 to 9. An empty file satisfies neither
    // form. 18446744073709551616 is 2^64; wrapped to 64 bits it would become 0 and select the
    // whole file, so it must count as past the end. An oversized suffix covers the file, 0 to 9.
    const std::vector<Case> cases = {
        {"bytes=0-0", 10, std::pair{0, 0}},      {"bytes=9-", 10, std::pair{9, 9}},
        {"bytes=-1", 10, std::pair{9, 9}},       {"bytes=0-", 0, std::pair{1, 0}},
        {"bytes=-5", 0, std::pair{1, 0}},        {" bytes=1-2 ", 10, std::pair{1, 2}},
        {"BYTES=1-2", 10, std::pair{1, 2}},      {"bytes=-", 10, std::nullopt},
        {"bytes=1-2-3", 10, std::nullopt},       {"bytes=+1-2", 10, std::nullopt},
        {"bytes= 1-2", 10, std::nullopt},        {"bytes=18446744073709551616-", 10, std::pair{1, 0}},
        {"bytes=-99999999999999999999", 10, std::pair{0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const auto range = orvo::parseRange(c.header, c.size);
        // Must be an ASSERT: the comparisons below read both optionals and need them to be filled
        // alike.
        ASSERT_EQ(range.has_value(), c.range.has_value());
        if (range) {
            EXPECT_EQ(range->first, c.range->first);
            EXPECT_EQ(range->last, c.range->second);
        }
    }
}

}  // namespace
