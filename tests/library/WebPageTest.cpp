// The Wi-Fi exchange's web page in a real headless Chromium: the HTTP server on loopback serves
// the repository's page and routes "/files" to the file resource over a folder; the browser
// lists, uploads and downloads through the page as a user would. Skipped without a chromium.
#include "library/FileResource.h"
#include "platform/net/HttpServer.h"
#include "support/DevToolsBrowser.h"
#include "support/PlatformTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using orvo::HttpReply;
using orvo::HttpRequest;
using orvo::test::DevToolsBrowser;
using Json = DevToolsBrowser::Json;

// Binary mode keeps CR, LF and NUL bytes exactly as given. The stream closes on return, so the
// file is complete before the server or the browser reads it.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The media library as the resource sees it: the files of one folder in name order; an upload
// is moved into the folder under its name.
class FolderDelegate : public orvo::library::WebFileResourceDelegate {
public:
    // Keeps only the path and touches no disk, so the fixture can build the delegate before SetUp
    // creates the folder.
    explicit FolderDelegate(fs::path folder) : folder_(std::move(folder)) {}

    // Nothing is cached: the folder is read again on each call, so a file a test writes between
    // two page loads shows up without any notice to the delegate.
    int32_t numberOfFiles() override { return static_cast<int32_t>(names().size()); }
    // The index is a position in the sorted listing at the moment of the call. at() throws for an
    // index past the end, and a negative one becomes a huge size_t and throws too.
    std::string fileNameAtIndex(int32_t index) override { return names().at(static_cast<size_t>(index)); }
    // A name resolves only if it equals an entry of the folder. A name holding a path separator or
    // "..", such as "../x", equals none and gives nullopt before any path is joined.
    std::optional<std::string> filePathForFileName(const std::string& name) override {
        const auto listed = names();
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) return std::nullopt;
        return (folder_ / name).string();
    }
    // An existing name is refused and the stored file stays as it was. The bytes are copied, so
    // the temporary file is still there for the caller afterwards. A copy error comes back in the
    // error code and becomes kFailed instead of an exception.
    orvo::library::UploadOutcome newFileDidUpload(const std::string& name, const std::string& tempPath) override {
        std::error_code error;
        if (fs::exists(folder_ / name)) return orvo::library::UploadOutcome::kFailed;
        fs::copy_file(tempPath, folder_ / name, error);
        return error ? orvo::library::UploadOutcome::kFailed : orvo::library::UploadOutcome::kStored;
    }

    // directory_iterator gives entries in no fixed order, so the sort is what makes indexes and
    // expected lists repeatable. The order is by byte: capitals come before small letters, and
    // UTF-8 letters outside ASCII after both. The folder must exist, or the iterator throws.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path folder_;
};

// What encodeURIComponent makes of a UTF-8 name: every byte outside A-Z a-z 0-9 - _ . ! ~ * ' ( )
// as %XX.
std::string uriComponent(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned because a UTF-8 byte above 127 would be negative as a signed
    // char, which isalnum does not accept and which would index hex out of range.
    for (const unsigned char c : name) {
        if (std::isalnum(c) != 0 || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back(static_cast<char>(c));
        } else {
            // High four bits first, then the low four: a space, 0x20, gives "%20", and "ü", the
            // two bytes C3 BC, gives "%C3%BC".
            out += {'%', hex[c >> 4], hex[c & 15]};
        }
    }
    return out;
}

// One browser for the suite; each test gets a server of its own on a free port, a folder and a page.
class WebPageTest : public ::testing::Test {
protected:
    // Leaves one of three states for SetUp to tell apart: a running browser, no browser and an
    // empty startError_ (none found, tests are skipped), or no browser and an error text (it was
    // found but failed, tests fail).
    static void SetUpTestSuite() {
        const std::string path = DevToolsBrowser::findChromium();
        if (path.empty()) return;
        browser_ = new DevToolsBrowser;
        if (!browser_->start(path, startError_)) {
            delete browser_;
            browser_ = nullptr;
            // The text must not stay empty here, or SetUp would take a failed start for a missing
            // browser and skip the tests.
            if (startError_.empty()) startError_ = "the browser did not start";
        }
    }
    static void TearDownTestSuite() {
        delete browser_;
        browser_ = nullptr;
    }

    void SetUp() override {
        if (browser_ == nullptr && startError_.empty()) {
            GTEST_SKIP() << "no chromium found on PATH (set ORVO_CHROMIUM to a Chromium to run these tests)";
        }
        ASSERT_NE(browser_, nullptr) << startError_;
        fs::create_directories(media_);
        orvo::HttpServerConfig config;
        // Port 0 lets the system pick a free port. origin() asks the server for the real number,
        // so it is meaningful only once start() has succeeded.
        config.port = 0;
        config.loopbackOnly = true;
        config.docroot = ORVO_DOCROOT_DIR;
        // Uploads are received beside Media, not inside it, so the delegate's listing cannot pick
        // up a file still in transfer.
        config.uploadParent = tmp_ / "Uploads";
        server_ = std::make_unique<orvo::HttpServer>(loop_, config, [this](const HttpRequest& request) {
            // listReply_ is looked at on every request, so a test can set it after the server has
            // started and before loadPage. Only a GET of exactly "/files" is replaced; uploads and
            // "/files/name" downloads still reach the resource.
            if (listReply_ && request.method == "GET" && request.path == std::vector<std::string>{"files"}) {
                return std::optional<HttpReply>(*listReply_);
            }
            return orvo::library::routeToFileResource(request, &delegate_);
        });
        std::string error;
        ASSERT_TRUE(server_->start(error)) << error;
        // The server is driven by loop_, and this idle callback is the only place in the fixture
        // that turns it. Without it the page's requests would wait unanswered while the test waits
        // for the browser.
        browser_->setIdle([this] { loop_.runOnce(false); });
        session_ = browser_->openPage(error);
        ASSERT_FALSE(session_.empty()) << error;
    }

    // Also runs when SetUp was skipped or stopped early, hence the two checks. The browser
    // outlives the fixture and the idle callback captures this, so it must be cleared before the
    // members are destroyed.
    void TearDown() override {
        if (browser_ == nullptr) return;
        if (!session_.empty()) browser_->closePage(session_);
        browser_->setIdle(nullptr);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

    // Opens the page and waits until its list has been asked for and shown.
    void loadPage() {
        // A load event left from an earlier navigation would satisfy the wait below at once, and
        // the test would read the old document.
        browser_->discardEvents(session_);
        const auto navigated = browser_->call("Page.navigate", {{"url", origin() + "/"}}, session_);
        ASSERT_TRUE(navigated.ok()) << navigated.error;
        ASSERT_TRUE(browser_->waitForEvent("Page.loadEventFired", session_)) << "the page did not load";
        waitForList();
    }
    void waitForList() {
        // Both conditions are needed: the section must exist, and its aria-busy mark must be gone.
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(browser_->waitUntil(session_, "document.getElementById('list-section') !== null && "
                                                  "!document.getElementById('list-section').hasAttribute('aria-busy')"))
            << "the list was not shown";
    }

    // Returns a value, so it can use only EXPECT: a failed evaluation is recorded and the caller
    // goes on with whatever result came back.
    Json eval(const std::string& expression) {
        const auto reply = browser_->evaluate(session_, expression);
        EXPECT_TRUE(reply.ok()) << expression << ": " << reply.error;
        return reply.result;
    }
    std::vector<std::string> rows() {
        // textContent gives a row's characters without interpreting them, and Array.from turns the
        // node list into a plain array that can travel back as JSON.
        return eval("Array.from(document.querySelectorAll('#files li'), li => li.textContent)")
            .get<std::vector<std::string>>();
    }
    std::vector<std::string> hrefs() {
        // getAttribute returns the link as the page wrote it, such as "/files/a.wav"; the href
        // property would give the absolute address with the test's changing port.
        return eval("Array.from(document.querySelectorAll('#files li a'), a => a.getAttribute('href'))")
            .get<std::vector<std::string>>();
    }
    std::string status() { return eval("document.getElementById('status').textContent").get<std::string>(); }
    bool statusIsError() { return eval("document.getElementById('status').classList.contains('error')").get<bool>(); }

    static DevToolsBrowser* browser_;
    static std::string startError_;

    // The order of these members matters: media_ is built from tmp_ and delegate_ from media_.
    // server_ follows delegate_ and loop_, so it is destroyed before both.
    orvo::test::TempDir tmp_;
    fs::path media_ = fs::path(tmp_.path()) / "Media";
    FolderDelegate delegate_{media_};
    orvo::RunLoop loop_;
    std::unique_ptr<orvo::HttpServer> server_;
    std::optional<HttpReply> listReply_;  // set: "/files" answers this instead of the resource
    std::string session_;
};

DevToolsBrowser* WebPageTest::browser_ = nullptr;
std::string WebPageTest::startError_;

TEST_F(WebPageTest, ListsTheFilesAndLinksEachOneForDownload) {
    // Logging must be on before the page loads, so that a refusal during loading is reported as an
    // event.
    ASSERT_TRUE(browser_->call("Log.enable", Json::object(), session_).ok());
    loadPage();
    // The server's policy allows no inline script or style: the page must need none.
    const auto refused = browser_->waitForEvent("Log.entryAdded", session_, std::chrono::milliseconds(0),
                                                [](const Json& p) {
                                                    return p["entry"].value("text", std::string()).find(
                                                               "Content Security Policy") != std::string::npos;
                                                });
    // The message is built only when the expectation fails, which is when refused holds a value,
    // so the dereference is valid.
    EXPECT_FALSE(refused) << refused->dump();
    EXPECT_EQ(eval("document.title"), "OrvoSynth");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(status(), "No files yet.");
    EXPECT_FALSE(statusIsError());

    writeFile(media_ / "a.wav", "A");
    writeFile(media_ / "b take.mid", "B");
    loadPage();
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.wav", "b take.mid"}));
    EXPECT_EQ(hrefs(), (std::vector<std::string>{"/files/a.wav", "/files/b%20take.mid"}));
    EXPECT_EQ(eval("Array.from(document.querySelectorAll('#files a'), a => a.download)"),
              Json({"a.wav", "b take.mid"}));
    EXPECT_EQ(status(), "2 files");
    const Json form = eval("(f => [f.getAttribute('action'), f.method, f.enctype, f.elements.newfile.type])"
                           "(document.querySelector('form'))");
    EXPECT_EQ(form, Json({"/files", "post", "multipart/form-data", "file"}));
}

TEST_F(WebPageTest, AnUploadArrivesWholeAndTheListShowsIt) {
    writeFile(media_ / "a.wav", "A");
    loadPage();
    // Every byte value, more than one read of the server's and with a NUL and CR LF inside.
    std::string bytes;
    // Since 7 is odd, i * 7 passes through all 256 byte values in each run of 256. The term i /
    // 256 shifts every run by one: byte 0 is 0 and byte 256 is 1, so neighbouring runs differ and
    // a lost or swapped one would show.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
    // A line that starts like a multipart delimiter but is not the real one must stay part of the
    // content.
    bytes += "\r\n--not-a-boundary\r\n";
    // The source lies outside Media, so "take.wav" can reach the list only through the upload.
    const fs::path source = fs::path(tmp_.path()) / "take.wav";
    writeFile(source, bytes);

    // Called directly and not through eval, because the next step needs the element's object
    // handle and not a value. If no element matches, the result has no objectId, and the empty
    // default trips the check below.
    const auto input = browser_->call("Runtime.evaluate", {{"expression", "document.querySelector('input[name=newfile]')"}},
                                      session_);
    ASSERT_TRUE(input.ok()) << input.error;
    const std::string objectId = input.result["result"].value("objectId", std::string());
    ASSERT_FALSE(objectId.empty()) << "no file field named newfile";
    const auto set = browser_->call("DOM.setFileInputFiles", {{"files", {source.string()}}, {"objectId", objectId}},
                                    session_);
    ASSERT_TRUE(set.ok()) << set.error;
    // Discarded just before the click, so the load event awaited next belongs to the submission.
    browser_->discardEvents(session_);
    // The mark lives on the current window. A new document has a new window without it, which
    // tells a real page load from a script that only refreshed the list.
    eval("window.beforeUpload = true; document.querySelector('form button[type=submit]').click(); true");
    ASSERT_TRUE(browser_->waitForEvent("Page.loadEventFired", session_)) << "the redirect after the upload did not load";
    // The form posts to "/files", so ending at "/" shows that the browser followed a redirect.
    EXPECT_EQ(eval("window.location.pathname"), "/");
    EXPECT_EQ(eval("window.beforeUpload === undefined"), true) << "a new document";
    waitForList();

    EXPECT_EQ(orvo::test::readText((media_ / "take.wav").string()), bytes);
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.wav", "take.wav"}));
}

TEST_F(WebPageTest, ADownloadedFileKeepsItsBytes) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(i * 31));
    writeFile(media_ / "my take.wav", bytes);
    writeFile(media_ / "other.mid", "other");
    loadPage();
    const fs::path downloads = fs::path(tmp_.path()) / "Downloads";
    fs::create_directories(downloads);
    // Sent without a session because it applies to the whole browser; the download events are
    // likewise awaited with an empty session. They are sent only because eventsEnabled is set.
    const auto allowed = browser_->call(
        "Browser.setDownloadBehavior",
        {{"behavior", "allow"}, {"downloadPath", downloads.string()}, {"eventsEnabled", true}});
    ASSERT_TRUE(allowed.ok()) << allowed.error;

    eval("Array.from(document.querySelectorAll('#files a')).find(a => a.textContent === 'my take.wav').click(); true");
    const auto begun = browser_->waitForEvent("Browser.downloadWillBegin", "");
    ASSERT_TRUE(begun) << "no download began";
    EXPECT_EQ(begun->value("suggestedFilename", std::string()), "my take.wav");
    EXPECT_EQ(begun->value("url", std::string()), origin() + "/files/my%20take.wav");
    const std::string guid = begun->value("guid", std::string());
    // Progress is reported repeatedly, so events still in progress are passed over and the guid
    // picks out this download. A cancelled one ends the wait too, which is why the state is
    // checked afterwards, before the file is compared.
    const auto done = browser_->waitForEvent("Browser.downloadProgress", "", DevToolsBrowser::kCommandLimit,
                                             [&](const Json& p) {
                                                 return p.value("guid", std::string()) == guid &&
                                                        p.value("state", std::string()) != "inProgress";
                                             });
    ASSERT_TRUE(done) << "the download did not end";
    EXPECT_EQ(done->value("state", std::string()), "completed");
    EXPECT_EQ(orvo::test::readText((downloads / "my take.wav").string()), bytes);
}

TEST_F(WebPageTest, HostileNamesAreListedAsTextAndRunNothing) {
    // Each name has characters that mean something in a quoted script string, in markup or in a
    // URL, or that lie outside ASCII. None has a slash, which a file name cannot hold.
    const std::vector<std::string> names = {
        "it's.wav",
        "back\\slash\\'.wav",
        "''';alert(1);'.wav",
        "line\nfeed.wav",
        "sep\u2028ara\u2029tor.wav",
        "Grüße ♪.wav",
        "<img src=x onerror=window.pwned=1>.wav",
        "<svg onload=window.pwned=2>.mid",
        "\" onmouseover=\"window.pwned=3.wav",
        "'},{'name':'forged', 'id':9}.wav",
        "\\u0041 not an escape.wav",
        "100% &amp; #1?.wav",
    };
    // Each file contains its index in names, so a reply shows which file was really served.
    for (size_t i = 0; i < names.size(); ++i) writeFile(media_ / names[i], "file " + std::to_string(i));
    loadPage();

    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows(), expected);
    std::vector<std::string> links;
    // The expected link is computed here, independently of the page: "100% &amp; #1?.wav" becomes
    // "100%25%20%26amp%3B%20%231%3F.wav".
    for (const std::string& name : expected) links.push_back("/files/" + uriComponent(name));
    EXPECT_EQ(hrefs(), links);
    EXPECT_EQ(eval("typeof window.pwned"), "undefined");
    // Scripts with a src are left out of the count because the page loads its own that way; an
    // inline one could only have come from a name.
    EXPECT_EQ(eval("document.querySelectorAll('img, svg, script:not([src])').length"), 0);
    EXPECT_EQ(status(), std::to_string(names.size()) + " files");

    // Each link asks the server for exactly its own file.
    const Json served = eval("Promise.all(Array.from(document.querySelectorAll('#files a'), "
                             "a => fetch(a.href).then(r => r.ok ? r.text() : 'HTTP ' + r.status)))");
    ASSERT_TRUE(served.is_array());
    ASSERT_EQ(served.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The rows are sorted but the contents were numbered in the unsorted order, so each name
        // is looked up in names to find its number.
        const size_t original = static_cast<size_t>(std::find(names.begin(), names.end(), expected[i]) - names.begin());
        EXPECT_EQ(served[i], "file " + std::to_string(original)) << expected[i];
    }
}

TEST_F(WebPageTest, ListRepliesAreReadExactlyAndDamagedOnesShowAMessage) {
    struct Case {
        std::string what;
        HttpReply reply;
        std::optional<std::vector<std::string>> names;  // none: the page shows the message
    };
    const auto text = [](std::string body) { return HttpReply::text(std::move(body)); };
    const std::vector<Case> cases = {
        {"empty list", text("[]"), std::vector<std::string>{}},
        {"two files", text("[{'name':'a.wav', 'id':0},{'name':'b.mid', 'id':1}]"),
         std::vector<std::string>{"a.wav", "b.mid"}},
        {"escapes", text("[{'name':'it\\'s \\\\ \\u000a\\u2028\\uD83C\\uDFB5.wav', 'id':0}]"),
         std::vector<std::string>{"it's \\ \n\u2028\U0001F3B5.wav"}},
        {"spaces between tokens", text(" [ { 'name' : 'a' , 'id' : 0 } ] \n"), std::vector<std::string>{"a"}},
        {"empty body", text(""), std::nullopt},
        {"cut after an entry", text("[{'name':'a.wav', 'id':0}"), std::nullopt},
        {"cut inside a name", text("[{'name':'a.w"), std::nullopt},
        {"cut inside an escape", text("[{'name':'a\\u00"), std::nullopt},
        {"unknown escape", text("[{'name':'a\\x.wav', 'id':0}]"), std::nullopt},
        {"short \\u", text("[{'name':'a\\u12.wav', 'id':0}]"), std::nullopt},
        {"trailing comma", text("[{'name':'a.wav', 'id':0},]"), std::nullopt},
        {"text after the list", text("[{'name':'a.wav', 'id':0}]]"), std::nullopt},
        {"JSON with double quotes", text("[{\"name\":\"a.wav\", \"id\":0}]"), std::nullopt},
        {"no name", text("[{'id':0}]"), std::nullopt},
        {"no id", text("[{'name':'a.wav'}]"), std::nullopt},
        {"name twice", text("[{'name':'a', 'name':'b', 'id':0}]"), std::nullopt},
        {"id not a number", text("[{'name':'a.wav', 'id':'0'}]"), std::nullopt},
        {"another key", text("[{'name':'a.wav', 'id':0, 'x':1}]"), std::nullopt},
        {"an object, not a list", text("{'name':'a.wav', 'id':0}"), std::nullopt},
        {"markup", HttpReply::text("<img src=x onerror=window.pwned=1>", "text/html; charset=utf-8"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply is replaced before each load, and every case starts from a fresh document, so
        // no rows or error mark carry over from the case before.
        listReply_ = c.reply;
        loadPage();
        if (c.names) {
            EXPECT_EQ(rows(), *c.names);
            EXPECT_FALSE(statusIsError());
        } else {
            EXPECT_TRUE(rows().empty());
            EXPECT_EQ(status(), "The file list could not be read.");
            EXPECT_TRUE(statusIsError());
        }
        EXPECT_EQ(eval("typeof window.pwned"), "undefined");
        EXPECT_EQ(eval("document.querySelector('input[name=newfile]') !== null"), true) << "the page goes on";
    }

    // A name no URL can carry (a lone surrogate) is shown, without a link.
    listReply_ = HttpReply::text("[{'name':'a\\uD800.wav', 'id':0},{'name':'b.wav', 'id':1}]");
    loadPage();
    // Lengths are compared because a lone surrogate has no UTF-8 form to compare as text. It
    // counts as one UTF-16 unit: "a", the surrogate and ".wav" make 6, and "b.wav" makes 5. The
    // good name beside it keeps its link.
    EXPECT_EQ(eval("Array.from(document.querySelectorAll('#files li'), li => li.firstChild.tagName + ' ' + "
                   "li.textContent.length)"),
              Json({"SPAN 6", "A 5"}));
    EXPECT_FALSE(statusIsError());

    // An HTTP error must give a different message from a damaged list, with the status number in
    // it.
    listReply_ = HttpReply::error(503);
    loadPage();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(status(), "The file list could not be loaded (HTTP 503).");
    EXPECT_TRUE(statusIsError());
}

// The build copies the page next to the other resources, where the application's server finds it.
TEST(WebPageFilesTest, TheBuildTreeCarriesThePage) {
    for (const char* name : {"index.html", "page.js", "page.css"}) {
        SCOPED_TRACE(name);
        const std::string source = orvo::test::readText(std::string(ORVO_DOCROOT_DIR) + "/" + name);
        // Without this check, two empty texts would compare equal below and the test would pass
        // with no page at all.
        EXPECT_FALSE(source.empty());
        EXPECT_EQ(orvo::test::readText(std::string(ORVO_BUILD_DOCROOT_DIR) + "/" + name), source);
    }
    // "/files..." belongs to the file resource, never to a document.
    for (const auto& entry : fs::directory_iterator(ORVO_DOCROOT_DIR)) {
        std::string stem = entry.path().filename().string();
        // The stem ends at the first dot, so "files.tar.gz" gives "files". A name without a dot is
        // kept whole, since substr accepts npos as its length. Lowering the case then makes
        // "Files.html" count as well.
        stem = stem.substr(0, stem.find('.'));
        std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(stem, "files") << entry.path();
    }
}

}  // namespace
