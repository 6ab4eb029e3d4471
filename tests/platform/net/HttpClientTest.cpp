// Tests of the HTTP client against the scripted mock service on loopback, the run loop driven
// here: replies and their statuses, bounds, uploads, downloads, cancelling, where the token goes,
// TLS and timeouts.
#include "platform/net/HttpClient.h"

#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"
#include "platform/net/HttpUrl.h"
#include "support/ChildProcess.h"
#include "support/MockSharingService.h"
#include "support/PlatformTestSupport.h"
#include "support/RunLoopUntil.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using orvo::HttpClient;
using orvo::HttpClientConfig;
using orvo::HttpError;
using orvo::HttpErrorKind;
using orvo::HttpResponse;
using orvo::RunLoop;
using orvo::test::MockSharingService;
using Json = nlohmann::json;

constexpr double kDeadlineSeconds = 20.0;  // a generous limit on any one wait
constexpr const char* kToken = "tok-5ecret";

// Drives the loop on the calling thread until done holds or the time is up. Tests assert the
// result, so a report that never comes fails the test instead of hanging it.
bool runUntil(RunLoop& loop, const std::function<bool()>& done, double seconds = kDeadlineSeconds) {
    return orvo::test::runLoopUntil(loop, done, seconds);
}

// Runs the loop for a while, for tests that check that nothing more happens.
void runFor(RunLoop& loop, double seconds) {
    // The condition never holds, so the loop runs for the full time and late reports get their
    // chance to arrive.
    runUntil(loop, [] { return false; }, seconds);
}

// The bytes of the mock's generated bodies: byte i is i % 251.
std::string pattern(size_t length) {
    std::string bytes(length, '\0');
    // 251 does not divide the usual power-of-two buffer sizes, so a lost or swapped chunk shows:
    // byte 65536 is 25, not 0 as at the start.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

HttpClientConfig configFor(const std::string& apiOrigin, const std::string& caFile = {}) {
    HttpClientConfig config;
    config.apiOrigin = apiOrigin;
    config.caFile = caFile;
    return config;
}

// What a request or upload reported.
struct Outcome {
    // When a transfer has ended properly, exactly one of response and error is set; a cancelled
    // one leaves both empty.
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    int reports = 0;  // finished and failed reports together: must end at 1
    // Pairs of bytes sent and total bytes, in the order in which they were reported.
    std::vector<std::pair<int64_t, int64_t>> progress;
};

// The handlers keep a reference to outcome, so it has to stay in scope for as long as the loop may
// still report on the transfer.
orvo::HttpReplyHandlers handlersFor(Outcome& outcome) {
    orvo::HttpReplyHandlers handlers;
    handlers.finished = [&outcome](HttpResponse&& r) {
        outcome.response = std::move(r);
        ++outcome.reports;
    };
    handlers.failed = [&outcome](const HttpError& e) {
        outcome.error = e;
        ++outcome.reports;
    };
    handlers.sent = [&outcome](int64_t sent, int64_t total) { outcome.progress.emplace_back(sent, total); };
    return handlers;
}

// What a download reported.
struct DownloadOutcome {
    int responses = 0;
    int status = 0;
    // Starts at -2 because -1 is a real report, that of a reply without a known length. A response
    // handler that never ran can therefore not pass for one that reported -1.
    int64_t length = -2;
    std::string data;
    int chunks = 0;
    bool finished = false;
    std::optional<HttpError> error;
    // Finished and failed reports together, so a download that reports both, or one of them twice,
    // shows as more than 1.
    int ends = 0;
};

// Fixture with one mock service and one client on a loop that moves only while a test drives it. A
// test can thus start, cancel or inspect transfers between passes without a race against the
// client's reports.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here keeps the test body from running. The client is made afterwards
        // because the mock's origin, with its port, is needed for the configuration.
        ASSERT_TRUE(mock_.start(dir_ / "mock", error)) << error;
        makeClient();
    }

    // Replaces any earlier client. A configuration without an API origin gets the mock's, so a
    // test that changes only time limits still sends to a service that counts as the API.
    void makeClient(HttpClientConfig config = {}) {
        if (config.apiOrigin.empty()) config.apiOrigin = mock_.origin();
        client_ = std::make_unique<HttpClient>(loop_, config);
    }

    // Takes the request by value, so a test can pass the same spec again after changing a field.
    // It blocks until the transfer has reported and then checks that the report was the only one.
    Outcome perform(orvo::HttpRequestSpec spec) {
        Outcome outcome;
        client_->request(std::move(spec), handlersFor(outcome));
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_TRUE(runUntil(loop_, [&] { return outcome.reports > 0; })) << "no report in time";
        runFor(loop_, 0.05);  // a second report would come now
        EXPECT_EQ(outcome.reports, 1);
        return outcome;
    }

    Outcome get(const std::string& url, const std::string& token = {}) {
        orvo::HttpRequestSpec spec;
        spec.url = url;
        spec.bearerToken = token;
        return perform(std::move(spec));
    }

    // Returns at once with the id needed for cancelling; the caller drives the loop. out is held
    // by reference and must outlive the transfer. A receiver given by the test replaces the
    // collecting one, so out.data and out.chunks then stay untouched.
    HttpClient::RequestId startDownload(const std::string& url, DownloadOutcome& out,
                                        std::function<size_t(std::string_view)> receiver = nullptr) {
        orvo::HttpDownloadHandlers h;
        h.response = [&out](int status, int64_t length) {
            ++out.responses;
            out.status = status;
            out.length = length;
        };
        // The return value says how many bytes were taken. Returning the whole chunk size keeps
        // the download going; a smaller number ends it with kWriteFailed.
        h.data = receiver ? std::move(receiver) : [&out](std::string_view chunk) {
            out.data.append(chunk);
            ++out.chunks;
            return chunk.size();
        };
        h.finished = [&out] {
            out.finished = true;
            ++out.ends;
        };
        h.failed = [&out](const HttpError& e) {
            out.error = e;
            ++out.ends;
        };
        return client_->download(url, kToken, std::move(h));
    }

    // The log entries of requests (aborted events left out) for path.
    std::vector<Json> requestsTo(const MockSharingService& mock, const std::string& path) const {
        std::vector<Json> found;
        for (const std::string& line : mock.logLines()) {
            Json entry = Json::parse(line);
            if (!entry.contains("event") && entry["path"] == path) found.push_back(entry);
        }
        return found;
    }

    // Meant to be polled from a wait, because the service logs the abort some time after the
    // client has closed the connection. The log is read afresh on each call.
    bool logsAbort(const std::string& path) const {
        for (const std::string& line : mock_.logLines()) {
            const Json entry = Json::parse(line);
            // Entries of ordinary requests have no event field; the default value lets them be
            // passed over. The path is looked at only once the entry is known to be an abort.
            if (entry.value("event", "") == "aborted" && entry["path"] == path) return true;
        }
        return false;
    }

    orvo::test::TempDir dir_;
    RunLoop loop_;
    MockSharingService mock_;
    std::unique_ptr<HttpClient> client_;
};

// ---- replies

TEST_F(HttpClientTest, OnlyA2xxReplyIsHandedOnAndEveryOtherStatusFailsWithIt) {
    mock_.setRoutes(R"([
      {"path": "/ok", "body": "hello", "headers": {"X-Kind": "plain"}},
      {"path": "/created", "status": 201, "body": "{}"},
      {"path": "/missing", "status": 404, "headers": {"Content-Type": "text/html"},
       "body": "<html><body>Not here</body></html>"},
      {"path": "/broken", "status": 500, "body": "oops"},
      {"path": "/empty-error", "status": 503},
      {"path": "/hop", "redirect": "/ok"},
      {"path": "/loop", "redirect": "/loop"},
      {"path": "/cut", "body_size": 100000, "truncate": 1000}
    ])");
    struct Row {
        const char* path;
        int status;           // of the reply handed on, or of the failure
        const char* body;     // of the reply handed on
        HttpErrorKind kind;   // of the failure
    };
    // A null body marks a row that must fail; in the other rows the kind is not looked at.
    // Failures of kind kNetwork are expected with status 0, also for /cut, where the service
    // promises 100000 bytes and stops after 1000.
    const Row rows[] = {
        {"/ok", 200, "hello", {}},
        {"/created", 201, "{}", {}},
        {"/hop", 200, "hello", {}},  // a redirect on the same origin is followed
        {"/missing", 404, nullptr, HttpErrorKind::kStatus},
        {"/broken", 500, nullptr, HttpErrorKind::kStatus},
        {"/empty-error", 503, nullptr, HttpErrorKind::kStatus},
        {"/loop", 0, nullptr, HttpErrorKind::kNetwork},  // more than five redirects
        {"/cut", 0, nullptr, HttpErrorKind::kNetwork},   // shorter than its Content-Length
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const Outcome outcome = get(mock_.url(row.path));
        if (row.body != nullptr) {
            ASSERT_TRUE(outcome.response.has_value());
            EXPECT_EQ(outcome.response->status, row.status);
            EXPECT_EQ(outcome.response->body, row.body);
        } else {
            ASSERT_TRUE(outcome.error.has_value()) << "a failure is never reported as success";
            EXPECT_EQ(outcome.error->kind, row.kind);
            EXPECT_EQ(outcome.error->status, row.status);
            EXPECT_EQ(outcome.error->message.find("Not here"), std::string::npos) << "the error page is not handed on";
        }
    }
    EXPECT_EQ(requestsTo(mock_, "/loop").size(), 6u) << "the first request and five redirects";
    const Outcome ok = get(mock_.url("/ok"));
    ASSERT_TRUE(ok.response);
    // The service sent the name as X-Kind, so the lookup must ignore case.
    EXPECT_EQ(ok.response->header("x-kind"), "plain");
}

TEST_F(HttpClientTest, FormsGoAsTheQueryOfAGetAndTheBodyOfAPost) {
    mock_.setRoutes(R"([{"path": "/form", "body": "ok"}, {"path": "/form", "method": "POST", "body": "ok"}])");
    orvo::HttpRequestSpec spec;
    spec.url = mock_.url("/form");
    // The names and values hold a space, an ampersand and a two-byte UTF-8 character, which would
    // break or change the query if sent as they are. The text is encoded byte by byte, so \xc3\xa9
    // becomes %C3%A9, and a space becomes %20 rather than a plus sign.
    spec.form = {{"a b", "1&2"}, {"c", "\xc3\xa9"}};
    spec.headers = {{"X-Test", "yes"}};
    ASSERT_TRUE(perform(spec).response);
    spec.method = "POST";
    ASSERT_TRUE(perform(spec).response);
    // The form is emptied so that the raw body is all this third request carries; its length is
    // checked below as 9 bytes.
    spec.form.clear();
    spec.body = "raw bytes";
    spec.contentType = "text/plain";
    ASSERT_TRUE(perform(spec).response);

    const std::vector<Json> seen = requestsTo(mock_, "/form");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(seen[0]["query"], "a%20b=1%262&c=%C3%A9");
    EXPECT_EQ(seen[1]["method"], "POST");
    // The service decodes the fields before logging them, so a POST is compared by its plain
    // values and not by its encoded text.
    EXPECT_EQ(seen[1]["fields"], (Json{{"a b", "1&2"}, {"c", "\xc3\xa9"}}));
    EXPECT_EQ(seen[2]["content_type"], "text/plain");
    EXPECT_EQ(seen[2]["body_length"], 9);
}

TEST_F(HttpClientTest, ARequestThatCannotStartFailsInTheNextPassAndSendsNothing) {
    struct Row {
        const char* name;
        std::string url;
        orvo::HttpFields headers;
        std::string method;
    };
    // The path /x has no route and needs none, since none of these requests may reach the service.
    // The last three rows hold characters that would change the structure of the request's head if
    // they were written into it.
    const Row rows[] = {
        {"another scheme", "ftp://127.0.0.1/x", {}, "GET"},
        {"a file URL", "file:///etc/passwd", {}, "GET"},
        {"no URL", "not a url", {}, "GET"},
        {"a header with a line break", mock_.url("/x"), {{"X-A", "1\r\nX-Injected: 2"}}, "GET"},
        {"a header name with a colon", mock_.url("/x"), {{"X:A", "1"}}, "GET"},
        {"a method with a space", mock_.url("/x"), {}, "GET /y"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        orvo::HttpRequestSpec spec;
        spec.url = row.url;
        spec.headers = row.headers;
        spec.method = row.method;
        Outcome outcome;
        // Each row is sent twice. This first request shows that the call itself reports nothing,
        // though the failure is already certain; its report then comes while perform drives the
        // loop for the second one, so outcome must still be in scope there.
        client_->request(spec, handlersFor(outcome));
        EXPECT_EQ(outcome.reports, 0) << "never reported from inside the call";
        const Outcome after = perform(spec);
        ASSERT_TRUE(after.error);
        EXPECT_EQ(after.error->kind, HttpErrorKind::kInvalidRequest);
    }
    // Checked once after the loop, which covers both requests of each row.
    EXPECT_TRUE(mock_.logLines().empty());
}

TEST_F(HttpClientTest, RepliesAreBoundedByTheRequestsLimit) {
    constexpr size_t kSixteenMiB = size_t{16} << 20;
    // /big is one byte over 16 MiB and chunked, so no Content-Length announces its size and the
    // client has to find the excess by counting what arrives. /full is exactly 16 MiB.
    mock_.setRoutes(R"([{"path": "/100", "body_size": 100}, {"path": "/big", "body_size": )" +
                    std::to_string(kSixteenMiB + 1) + R"(, "chunked": true}, {"path": "/full", "body_size": )" +
                    std::to_string(kSixteenMiB) + "}]");
    struct Row {
        const char* path;
        size_t limit;
        bool fits;
    };
    const Row rows[] = {
        {"/100", 100, true},
        {"/100", 99, false},
        {"/full", kSixteenMiB, true},
        {"/big", kSixteenMiB, false},  // the default limit of JSON replies
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " limit " + std::to_string(row.limit));
        orvo::HttpRequestSpec spec;
        spec.url = mock_.url(row.path);
        spec.maxReplyBytes = row.limit;
        const Outcome outcome = perform(spec);
        // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99. In the rows
        // that fit, the body is as long as the limit, so one number serves for both.
        if (row.fits) {
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->body.size(), row.limit);
        } else {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->kind, HttpErrorKind::kTooLarge);
        }
    }
}

TEST_F(HttpClientTest, AConnectionRefusedIsANetworkFailure) {
    // The URL is built while the service runs, because it contains the port; after the stop
    // nothing listens there.
    const std::string url = mock_.url("/ok");
    mock_.stop();
    const Outcome outcome = get(url);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, HttpErrorKind::kNetwork);
}

// ---- uploads

TEST_F(HttpClientTest, AnUploadSendsItsFieldsAndTheFileAndReportsProgressUpToTheTotal) {
    mock_.setRoutes(R"([{"path": "/tracks", "method": "POST", "status": 201, "body": "{\"id\": 7}"}])");
    const std::string path = dir_ / "take one.wav";
    const std::string bytes = pattern(3 << 20);
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the upload opens it.
    std::ofstream(path, std::ios::binary) << bytes;

    orvo::HttpUploadSpec spec;
    spec.url = mock_.url("/tracks");
    spec.fields = {{"track[title]", "take one.wav"}, {"track[sharing]", "private"},
                   {"track[license]", "all-rights-reserved"}};
    spec.fileField = "track[asset_data]";
    spec.filePath = path;
    spec.bearerToken = kToken;
    Outcome outcome;
    client_->upload(spec, handlersFor(outcome));
    ASSERT_TRUE(runUntil(loop_, [&] { return outcome.reports > 0; }));
    runFor(loop_, 0.05);
    ASSERT_EQ(outcome.reports, 1);
    ASSERT_TRUE(outcome.response) << (outcome.error ? outcome.error->message : "");
    EXPECT_EQ(outcome.response->status, 201);
    EXPECT_EQ(outcome.response->body, "{\"id\": 7}");

    ASSERT_FALSE(outcome.progress.empty());
    // The total is the same in every report, so the last one can stand for all; the loop below
    // checks that.
    const int64_t total = outcome.progress.back().second;
    EXPECT_GT(total, static_cast<int64_t>(bytes.size())) << "the whole multipart body";
    // Each report must be strictly higher than the one before, so a repeated value fails as well
    // as a step back. The last one must reach the total, or a progress bar would stop short of its
    // end.
    for (size_t i = 1; i < outcome.progress.size(); ++i) {
        EXPECT_GT(outcome.progress[i].first, outcome.progress[i - 1].first);
        EXPECT_EQ(outcome.progress[i].second, total);
    }
    EXPECT_EQ(outcome.progress.back().first, total);

    const std::vector<Json> seen = requestsTo(mock_, "/tracks");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["fields"], (Json{{"track[title]", "take one.wav"}, {"track[sharing]", "private"},
                                       {"track[license]", "all-rights-reserved"}}));
    ASSERT_EQ(seen[0]["files"].size(), 1u);
    const Json& file = seen[0]["files"][0];
    EXPECT_EQ(file["field"], "track[asset_data]");
    EXPECT_EQ(file["filename"], "take one.wav");
    EXPECT_EQ(file["length"], bytes.size());
    // The digest is computed by a separate program from the file on disk and compared with what
    // the service received, so a changed byte shows even if the length is right. sha256sum prints
    // 64 hex digits followed by the file name, hence the substr below.
    const std::optional<std::string> sum =
        orvo::test::ChildProcess::output(orvo::test::ChildProcess::findOnPath("sha256sum"), {path},
                                         std::chrono::seconds(10));
    ASSERT_TRUE(sum);
    EXPECT_EQ(file["sha256"], sum->substr(0, 64));
    EXPECT_EQ(seen[0]["authorization"], std::string("Bearer ") + kToken);
}

TEST_F(HttpClientTest, AnUploadCancelledMidwayReportsNothingMoreAndClosesItsConnection) {
    // The service reads slowly, so the cancel comes while the body is on its way.
    mock_.setRoutes(R"([{"path": "/tracks", "method": "POST", "read_rate": 2000000, "body": "{}"}])");
    const std::string path = dir_ / "long.wav";
    // 16 MiB read at 2,000,000 bytes a second takes more than eight seconds, so the transfer is
    // far from done when the handler cancels it after 1 MiB.
    std::ofstream(path, std::ios::binary) << pattern(16 << 20);
    orvo::HttpUploadSpec spec;
    spec.url = mock_.url("/tracks");
    spec.fileField = "track[asset_data]";
    spec.filePath = path;
    Outcome outcome;
    // The handler reads id by reference. It gets its value when upload returns, before the loop is
    // driven and the handler can need it.
    HttpClient::RequestId id = 0;
    size_t reportsAtCancel = 0;
    bool cancelled = false;
    orvo::HttpReplyHandlers handlers = handlersFor(outcome);
    // Replaces the handler from handlersFor in order to cancel from inside a report. The number of
    // reports is noted right after the cancel, so one more call would make the sizes differ at the
    // end of the test.
    handlers.sent = [&](int64_t sent, int64_t total) {
        outcome.progress.emplace_back(sent, total);
        if (!cancelled && sent >= (1 << 20)) {
            cancelled = client_->cancel(id);
            reportsAtCancel = outcome.progress.size();
            EXPECT_LT(sent, total) << "the cancel came midway";
        }
    };
    id = client_->upload(spec, std::move(handlers));
    ASSERT_TRUE(runUntil(loop_, [&] { return cancelled; }));
    EXPECT_FALSE(client_->isRunning(id));
    EXPECT_FALSE(client_->cancel(id)) << "a cancelled transfer is gone";
    // The abort is logged on the service's side, so it needs a wait of its own. It shows that
    // cancelling closes the connection and does not merely silence the handlers.
    ASSERT_TRUE(runUntil(loop_, [&] { return logsAbort("/tracks"); })) << "the service saw the connection close";
    runFor(loop_, 0.2);
    EXPECT_EQ(outcome.reports, 0);
    EXPECT_EQ(outcome.progress.size(), reportsAtCancel);
    EXPECT_TRUE(requestsTo(mock_, "/tracks").empty()) << "the body never arrived whole";
}

TEST_F(HttpClientTest, AnUploadOfAFileThatCannotBeReadFailsAndCanBeCancelledBeforeItDoes) {
    orvo::HttpUploadSpec spec;
    spec.url = mock_.url("/tracks");
    spec.fileField = "track[asset_data]";
    spec.filePath = dir_ / "missing.wav";
    Outcome failed;
    client_->upload(spec, handlersFor(failed));
    Outcome cancelled;
    // The same upload is started twice and the second is cancelled before the loop has run. cancel
    // returns true because the failure has not been reported yet, and after that it must never be.
    const HttpClient::RequestId id = client_->upload(spec, handlersFor(cancelled));
    EXPECT_TRUE(client_->cancel(id));
    ASSERT_TRUE(runUntil(loop_, [&] { return failed.reports > 0; }));
    runFor(loop_, 0.05);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->kind, HttpErrorKind::kInvalidRequest);
    EXPECT_EQ(cancelled.reports, 0);
    spec.filePath = dir_.path();  // a folder is not a file either
    // The lambda is called on the spot so that its outcome can be a constant. The wait's result is
    // not checked here; a missing report shows as a missing error below.
    const Outcome folder = [&] {
        Outcome o;
        client_->upload(spec, handlersFor(o));
        runUntil(loop_, [&] { return o.reports > 0; });
        return o;
    }();
    ASSERT_TRUE(folder.error);
    EXPECT_TRUE(mock_.logLines().empty());
}

TEST(HttpTransferFraction, IsZeroOverATotalOfZeroAndStaysWithinZeroToOne) {
    struct Row {
        int64_t done, total;
        double fraction;
    };
    // A total of zero or below, such as the -1 of an unknown length, gives 0 instead of a
    // division. Other results are clamped: 15 of 10 gives 1 and -3 of 10 gives 0.
    const Row rows[] = {{0, 0, 0.0}, {5, 0, 0.0}, {5, -1, 0.0}, {0, 10, 0.0}, {5, 10, 0.5}, {10, 10, 1.0},
                        {15, 10, 1.0}, {-3, 10, 0.0}};
    for (const Row& row : rows)
        EXPECT_EQ(orvo::transferFraction(row.done, row.total), row.fraction) << row.done << " of " << row.total;
}

// ---- downloads

TEST_F(HttpClientTest, ADownloadReportsItsLengthOrMinusOneAndEveryChunkInOrder) {
    mock_.setRoutes(R"([
      {"path": "/chunked", "body_size": 1000000, "chunked": true, "chunk_size": 30000},
      {"path": "/sized", "body_size": 1000000},
      {"path": "/empty", "body": ""}
    ])");
    struct Row {
        const char* path;
        int64_t length;
        size_t size;
    };
    // A chunked reply carries no length and reports -1, which differs from the 0 of an empty body.
    // Even the empty one must report its response once before it finishes.
    for (const Row& row : {Row{"/chunked", -1, 1000000}, Row{"/sized", 1000000, 1000000}, Row{"/empty", 0, 0}}) {
        SCOPED_TRACE(row.path);
        DownloadOutcome out;
        startDownload(mock_.url(row.path), out);
        ASSERT_TRUE(runUntil(loop_, [&] { return out.ends > 0; }));
        runFor(loop_, 0.05);
        ASSERT_TRUE(out.finished) << (out.error ? out.error->message : "");
        EXPECT_EQ(out.ends, 1);
        EXPECT_EQ(out.responses, 1);
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.length, row.length);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, a megabyte each,
        // on a mismatch.
        EXPECT_TRUE(out.data == pattern(row.size)) << "the chunks, whole and in order";
        if (row.size > 0) {
            EXPECT_GT(out.chunks, 1);
        }
    }
}

TEST_F(HttpClientTest, ADownloadWhoseReceiverTakesLessFailsAndStops) {
    mock_.setRoutes(R"([{"path": "/track", "body_size": 4000000}])");
    struct Row {
        const char* name;
        std::function<size_t(std::string_view)> take;
    };
    // Taking half of a 16384-byte chunk returns 8192, which counts as a failed write just as
    // taking nothing does.
    const Row rows[] = {
        {"half of each write", [](std::string_view chunk) { return chunk.size() / 2; }},
        {"nothing", [](std::string_view) { return size_t{0}; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DownloadOutcome out;
        int calls = 0;
        // This receiver only counts its calls. Both captures are references, which hold because
        // the wait below ends within the same turn of the loop over rows.
        startDownload(mock_.url("/track"), out, [&](std::string_view chunk) {
            ++calls;
            return row.take(chunk);
        });
        ASSERT_TRUE(runUntil(loop_, [&] { return out.ends > 0; }));
        runFor(loop_, 0.05);
        EXPECT_EQ(out.ends, 1);
        EXPECT_FALSE(out.finished);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->kind, HttpErrorKind::kWriteFailed);
        EXPECT_EQ(calls, 1) << "nothing is handed on after the failed write";
    }
}

TEST_F(HttpClientTest, ADownloadCancelledByItsReceiverReportsNothingMoreAndClosesItsConnection) {
    // The body needs 153 chunks with a pause of 0.01 seconds for each, about 1.5 seconds in all,
    // so the download is still under way when its first chunk is cancelled.
    mock_.setRoutes(R"([{"path": "/slow", "body_size": 10000000, "chunk_size": 65536, "chunk_delay": 0.01},
                        {"path": "/next", "body": "next"}])");
    DownloadOutcome out;
    HttpClient::RequestId id = 0;
    int calls = 0;
    Outcome next;  // started from inside the receiver, where libcurl cannot take it yet
    // The receiver cancels the very transfer that is calling it and starts another before it
    // returns. It still reports the whole chunk as taken, so the end comes from the cancel and not
    // from a failed write.
    id = startDownload(mock_.url("/slow"), out, [&](std::string_view chunk) {
        ++calls;
        EXPECT_TRUE(client_->cancel(id));
        orvo::HttpRequestSpec spec;
        spec.url = mock_.url("/next");
        client_->request(spec, handlersFor(next));
        return chunk.size();
    });
    ASSERT_TRUE(runUntil(loop_, [&] { return calls > 0; }));
    ASSERT_TRUE(runUntil(loop_, [&] { return logsAbort("/slow"); })) << "the service saw the connection close";
    ASSERT_TRUE(runUntil(loop_, [&] { return next.reports > 0; }));
    runFor(loop_, 0.1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.ends, 0);
    ASSERT_TRUE(next.response) << next.error->message;
    EXPECT_EQ(next.response->body, "next");
    // Neither the cancelled download nor the finished request may stay on the client's list.
    EXPECT_EQ(client_->runningCount(), 0u);
}

TEST_F(HttpClientTest, ADownloadOfAnErrorPageFailsWithItsStatusAndHandsOnNoData) {
    mock_.setRoutes(R"([{"path": "/gone", "status": 404, "body": "<html>gone</html>"}])");
    DownloadOutcome out;
    startDownload(mock_.url("/gone"), out);
    ASSERT_TRUE(runUntil(loop_, [&] { return out.ends > 0; }));
    runFor(loop_, 0.05);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, HttpErrorKind::kStatus);
    EXPECT_EQ(out.error->status, 404);
    // The response handler is kept for replies that are handed on, so the status of a refused one
    // arrives through the error alone.
    EXPECT_EQ(out.responses, 0);
    EXPECT_TRUE(out.data.empty());
}

TEST_F(HttpClientTest, DestroyingTheClientInAReportOrWithTransfersRunningReportsNothingElse) {
    mock_.setRoutes(R"([{"path": "/fast", "body": "x"}, {"path": "/slow", "body": "y", "delay": 1}])");
    Outcome fast, slow;
    orvo::HttpRequestSpec spec;
    spec.url = mock_.url("/slow");
    // The slow request starts first, so it is still waiting for its reply when the fast one
    // finishes and the client goes away.
    client_->request(spec, handlersFor(slow));
    orvo::HttpReplyHandlers handlers = handlersFor(fast);
    // Destroys the client while it is still inside its own callback. It must not touch its own
    // state after the handler returns, nor report on the other transfer.
    handlers.finished = [&](HttpResponse&&) {
        ++fast.reports;
        client_.reset();
    };
    spec.url = mock_.url("/fast");
    client_->request(spec, std::move(handlers));
    ASSERT_TRUE(runUntil(loop_, [&] { return fast.reports > 0; }));
    // Longer than the one-second delay of /slow, so a reply that was still being listened for
    // would arrive within this time.
    runFor(loop_, 1.5);
    EXPECT_EQ(slow.reports, 0);
    EXPECT_EQ(loop_.watchCount(), 0u) << "no socket stays watched";
}

// ---- the bearer token

TEST_F(HttpClientTest, TheTokenGoesOnlyToTheApiOriginAndNeverAlongARedirectAway) {
    MockSharingService other;
    std::string error;
    ASSERT_TRUE(other.start(dir_ / "other", error)) << error;
    const std::string otherHost = "http://localhost:" + std::to_string(mock_.port());
    // Both services get the same routes, so either can be the place where a redirect lands.
    const std::string routes = R"([{"path": "/me"}, {"path": "/landing"},
      {"path": "/to-same", "redirect": "/landing"},
      {"path": "/to-other-host", "redirect": ")" + otherHost + R"(/landing"},
      {"path": "/to-other-port", "redirect": ")" + other.url("/landing") + R"("}])";
    mock_.setRoutes(routes);
    other.setRoutes(routes);
    struct Row {
        const char* name;
        std::string url;
        const MockSharingService* landsOn;
        std::string landingPath;
        bool carriesToken;
    };
    const Row rows[] = {
        {"the API origin", mock_.url("/me"), &mock_, "/me", true},
        {"another host name", otherHost + "/me", &mock_, "/me", false},
        {"another port", other.url("/me"), &other, "/me", false},
        {"a redirect on the API origin", mock_.url("/to-same"), &mock_, "/landing", true},
        {"a redirect to another host", mock_.url("/to-other-host"), &mock_, "/landing", false},
        {"a redirect to another port", mock_.url("/to-other-port"), &other, "/landing", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The logs are emptied for each row because several rows land on the same path and exactly
        // one entry is expected.
        mock_.clearLog();
        other.clearLog();
        ASSERT_TRUE(get(row.url, kToken).response);
        const std::vector<Json> seen = requestsTo(*row.landsOn, row.landingPath);
        ASSERT_EQ(seen.size(), 1u);
        if (row.carriesToken) {
            EXPECT_EQ(seen[0]["authorization"], std::string("Bearer ") + kToken);
        } else {
            // The service logs null when a request has no such header, which is different from an
            // empty one.
            EXPECT_TRUE(seen[0]["authorization"].is_null()) << seen[0]["authorization"];
        }
    }
}

TEST(HttpClientOrigin, ATokenIsMeantOnlyForTheConfiguredOriginOverHttpsOrLoopbackHttp) {
    RunLoop loop;
    struct Row {
        const char* api;
        const char* url;
        bool sends;
    };
    // Origins are compared by scheme, host and port after normalising: upper case and an explicit
    // :443 make no difference to https. The whole host must match, since a comparison of the
    // beginning alone would accept api.example.com.evil.net. Plain http passes for loopback only,
    // even when it is the configured origin.
    const Row rows[] = {
        {"https://api.example.com", "https://api.example.com/me/tracks?x=1", true},
        {"https://api.example.com", "https://API.example.com:443/me", true},
        {"https://api.example.com", "http://api.example.com/me", false},  // a downgrade
        {"https://api.example.com", "https://api.example.com:8443/me", false},
        {"https://api.example.com", "https://api.example.com.evil.net/me", false},
        {"https://api.example.com", "https://evil.net/?https://api.example.com", false},
        {"https://api.example.com", "ftp://api.example.com/", false},
        {"http://api.example.com", "http://api.example.com/me", false},  // plain http off loopback
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/me", true},
        {"", "https://api.example.com/me", false},
    };
    for (const Row& row : rows) {
        HttpClientConfig config;
        config.apiOrigin = row.api;
        // No transfer is started and the loop never runs; the question is answered from the
        // configuration and the URL alone.
        const HttpClient client(loop, config);
        EXPECT_EQ(client.sendsTokenTo(row.url), row.sends) << row.api << " and " << row.url;
    }
}

TEST_F(HttpClientTest, TheLogCarriesNeitherTokenNorQuery) {
    orvo::test::ScopedEnv env;
    // The log's state is shared by the whole process, so it is reset before this test points
    // ORVO_HOME at its own folder and again after the text has been read.
    OrvoLogResetForTests();
    env.set("ORVO_HOME", dir_ / "home");
    mock_.setRoutes(R"([{"path": "/denied", "status": 401}])");
    ASSERT_TRUE(get(mock_.url("/denied?code=c0de-value"), kToken).error);
    // A request that is refused before it is sent takes another path to its error, so it is
    // checked too. The line break in the header makes it invalid, while its query and token hold
    // values that must stay out of the log.
    orvo::HttpRequestSpec bad;
    bad.url = mock_.url("/x?secret=s3cr3t");
    bad.headers = {{"X", "a\nb"}};
    bad.bearerToken = kToken;
    ASSERT_TRUE(perform(bad).error);
    OrvoLogFlush();
    const std::string log = orvo::test::readText(orvo::logDir() + "/log.txt");
    OrvoLogResetForTests();
    // Shows that the requests were logged at all; without it an empty log would pass the search
    // below. The origin may appear, the path and the query may not.
    EXPECT_NE(log.find("http://127.0.0.1"), std::string::npos) << log;
    for (const char* secret : {kToken, "c0de-value", "s3cr3t", "/denied"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// ---- TLS and timeouts

class HttpClientTlsTest : public HttpClientTest {
protected:
    // Does not call the base SetUp: mock_ is started here as the plain http service, and no client
    // is made. Each test has to call makeClient before its first request.
    void SetUp() override {
        const std::string openssl = orvo::test::ChildProcess::findOnPath("openssl");
        ASSERT_FALSE(openssl.empty()) << "openssl is installed by scripts/install-deps";
        cert_ = dir_ / "cert.pem";
        const std::string key = dir_ / "key.pem";
        ASSERT_TRUE(orvo::test::ChildProcess::output(
            openssl,
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert_, "-days", "2", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            std::chrono::seconds(30)));
        std::string error;
        ASSERT_TRUE(tls_.start(dir_ / "tls", error, cert_, key)) << error;
        ASSERT_TRUE(mock_.start(dir_ / "plain", error)) << error;
        // The redirect needs the plain service's URL with its port, so mock_ must have been
        // started before this route is written.
        tls_.setRoutes(R"([{"path": "/me", "body": "secure"}, {"path": "/down", "redirect": ")" + mock_.url("/landing") +
                       R"("}])");
        mock_.setRoutes(R"([{"path": "/landing", "body": "plain"}])");
    }

    MockSharingService tls_;
    std::string cert_;
};

TEST_F(HttpClientTlsTest, AnUnknownCertificateIsRefusedUntilItsCaIsGiven) {
    makeClient(configFor(tls_.origin()));
    const Outcome refused = get(tls_.url("/me"), kToken);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, HttpErrorKind::kTls);

    // The client is made anew because the CA file is part of the configuration given at
    // construction. The service stays the same, so its log covers both attempts.
    makeClient(configFor(tls_.origin(), cert_));
    const Outcome trusted = get(tls_.url("/me"), kToken);
    ASSERT_TRUE(trusted.response) << trusted.error->message;
    EXPECT_EQ(trusted.response->body, "secure");
    const std::vector<Json> seen = requestsTo(tls_, "/me");
    ASSERT_EQ(seen.size(), 1u) << "the refused handshake sent no request";
    EXPECT_EQ(seen[0]["authorization"], std::string("Bearer ") + kToken);

    // The certificate names 127.0.0.1 only.
    const Outcome otherName = get("https://localhost:" + std::to_string(tls_.port()) + "/me", kToken);
    ASSERT_TRUE(otherName.error);
    EXPECT_EQ(otherName.error->kind, HttpErrorKind::kTls);
}

TEST_F(HttpClientTlsTest, NoTokenGoesFromHttpsDownToHttp) {
    makeClient(configFor(tls_.origin(), cert_));
    // Two ways from https to http: a redirect sent by the API origin itself, and a request made
    // straight to the plain service. Both end at /landing and both must succeed, just without the
    // token.
    for (const std::string& url : {tls_.url("/down"), mock_.url("/landing")}) {
        SCOPED_TRACE(url);
        mock_.clearLog();
        const Outcome outcome = get(url, kToken);
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->body, "plain");
        const std::vector<Json> seen = requestsTo(mock_, "/landing");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0]["authorization"].is_null());
    }
}

TEST_F(HttpClientTest, ASlowBodyEndsAtTheLowSpeedLimit) {
    HttpClientConfig config;
    // A transfer slower than 1000 bytes a second for one second is given up. Ten bytes each 0.2
    // seconds make about 50 bytes a second, and /trickle would need some 40 seconds to finish, so
    // data that keeps coming does not save it. /late sends nothing for five seconds and must end
    // in the same way.
    config.lowSpeedBytesPerSecond = 1000;
    config.lowSpeedSeconds = 1;
    makeClient(config);
    mock_.setRoutes(R"([{"path": "/trickle", "body_size": 2000, "chunk_size": 10, "chunk_delay": 0.2},
                        {"path": "/late", "body": "x", "delay": 5}])");
    for (const char* path : {"/trickle", "/late"}) {
        SCOPED_TRACE(path);
        const Outcome outcome = get(mock_.url(path));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, HttpErrorKind::kTimeout);
    }
}

}  // namespace
