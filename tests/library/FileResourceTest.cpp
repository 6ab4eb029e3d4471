// Tests of the "/files" resource on requests built here and a fake delegate: which requests it
// takes, the list text, and what each request does to the delegate.
#include "library/FileResource.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PlatformTestSupport.h"

namespace {

using orvo::HttpReply;
using orvo::HttpRequest;
using orvo::library::FileResource;
using orvo::library::UploadOutcome;
using orvo::library::WebFileResourceDelegate;

// Lists names; paths only for listed names; records deletes and uploads.
class FakeDelegate : public WebFileResourceDelegate {
public:
    // The names are fixed here for the life of the fake: neither deletes nor uploads change them,
    // so a test reads their effect from the records below.
    explicit FakeDelegate(std::vector<std::string> names) : names_(std::move(names)) {}

    int32_t numberOfFiles() override { return static_cast<int32_t>(names_.size()); }
    // at() throws for an index outside the list, so code that walks past numberOfFiles() fails the
    // test instead of reading stray memory.
    std::string fileNameAtIndex(int32_t index) override { return names_.at(static_cast<size_t>(index)); }
    std::optional<std::string> filePathForFileName(const std::string& name) override {
        // The match is exact and case-sensitive. With "a b.wav" listed, "a%20b.wav" finds nothing
        // and gets nullopt, which the resource turns into a 404.
        for (const std::string& listed : names_)
            if (listed == name) return "/media/" + name;
        return std::nullopt;
    }
    // Records the question and removes nothing, so a test can count how often the resource asked
    // and for which name.
    bool fileShouldDelete(const std::string& name) override {
        deleted.push_back(name);
        return answersDelete;
    }
    // Keeps the name and the temporary path as a pair and leaves the file where it is. The answer
    // is whatever the test put in uploadOutcome.
    UploadOutcome newFileDidUpload(const std::string& name, const std::string& tempPath) override {
        uploads.emplace_back(name, tempPath);
        return uploadOutcome;
    }

    std::vector<std::string> names_;
    std::vector<std::string> deleted;
    std::vector<std::pair<std::string, std::string>> uploads;
    bool answersDelete = true;
    UploadOutcome uploadOutcome = UploadOutcome::kStored;
};

// A delegate that answers only what it must.
class MinimalDelegate : public WebFileResourceDelegate {
public:
    // Deletes and uploads are not overridden here, so such requests run into the base class's own
    // answers.
    int32_t numberOfFiles() override { return 1; }
    std::string fileNameAtIndex(int32_t) override { return "a.wav"; }
    std::optional<std::string> filePathForFileName(const std::string&) override { return "/media/a.wav"; }
};

// Builds a request from path elements that count as already decoded. rawPath is joined from them
// without escaping: {"files", "a b.wav"} gives "/files/a b.wav", and an empty path gives "/".
HttpRequest request(std::string method, std::vector<std::string> path) {
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    for (const std::string& element : r.path) r.rawPath += "/" + element;
    if (r.rawPath.empty()) r.rawPath = "/";
    return r;
}

// Only the first element counts, cut at its first dot and compared without regard to case.
// "files.html" becomes "files" and is taken; ".files" is cut to an empty string and is not.
TEST(FileResourceTest, CanHandleTakesTheFilesElementCutBeforeItsDot) {
    const struct {
        std::vector<std::string> path;
        bool handled;
    } cases[] = {
        {{}, false},
        {{"index.html"}, false},
        {{"files"}, true},
        {{"files.html"}, true},
        {{"Files", "x"}, true},
        {{"FILES"}, true},
        {{"filesx"}, false},
        {{"x", "files"}, false},
        {{".files"}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& e : c.path) shown += "/" + e;
        EXPECT_EQ(FileResource::canHandle(request("GET", c.path)), c.handled) << shown;
    }
}

TEST(FileResourceTest, ListTextNamesEveryFileInApostrophes) {
    const struct {
        std::vector<std::string> names;
        std::string text;
    } cases[] = {
        {{}, "[]"},
        {{"a.wav", "b.mid"}, "[{'name':'a.wav', 'id':0},{'name':'b.mid', 'id':1}]"},
        {{"it's.wav"}, "[{'name':'it\\'s.wav', 'id':0}]"},
        {{"a\\b.wav"}, "[{'name':'a\\\\b.wav', 'id':0}]"},
        {{"\\'"}, "[{'name':'\\\\\\'', 'id':0}]"},
        {{"line\nfeed.wav"}, "[{'name':'line\\u000Afeed.wav', 'id':0}]"},
        {{"tab\t\x7f.wav"}, "[{'name':'tab\\u0009\\u007F.wav', 'id':0}]"},
        {{"sep\xE2\x80\xA8par\xE2\x80\xA9.wav"}, "[{'name':'sep\\u2028par\\u2029.wav', 'id':0}]"},
        // Other characters, also of the same lead bytes, stand as they are.
        {{"caf\xC3\xA9 \xE2\x80\x94.wav"}, "[{'name':'caf\xC3\xA9 \xE2\x80\x94.wav', 'id':0}]"},
    };
    for (const auto& c : cases) {
        FakeDelegate delegate(c.names);
        EXPECT_EQ(FileResource::listText(delegate), c.text);
    }
}

TEST(FileResourceTest, ListIsPlainUtf8Text) {
    FakeDelegate delegate({"a.wav"});
    // The resource is a temporary that gets the delegate by pointer, so the delegate has to be
    // alive until handleRequest() returns.
    const HttpReply reply = FileResource(request("GET", {"files"}), &delegate).handleRequest();
    EXPECT_EQ(reply.kind, HttpReply::Kind::kText);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body, "[{'name':'a.wav', 'id':0}]");
}

// Being taken by canHandle() does not mean being answered with content: "files.html" passes there,
// yet here it gets a 404 because the list belongs to the bare element. The element may be in
// either case, while the file name has to match a listed one exactly.
TEST(FileResourceTest, GetRequestsListOrServeListedFilesOnly) {
    const struct {
        std::vector<std::string> path;
        HttpReply::Kind kind;
        int status;
        std::string filePath;
    } cases[] = {
        {{"files"}, HttpReply::Kind::kText, 200, ""},
        {{"FILES"}, HttpReply::Kind::kText, 200, ""},
        {{"files", "a b.wav"}, HttpReply::Kind::kFile, 200, "/media/a b.wav"},
        {{"Files", "a b.wav"}, HttpReply::Kind::kFile, 200, "/media/a b.wav"},
        {{"files", "other.wav"}, HttpReply::Kind::kStatus, 404, ""},
        // Names arrive decoded once: an escape left in a name is part of the name.
        {{"files", "a%20b.wav"}, HttpReply::Kind::kStatus, 404, ""},
        {{"files.json"}, HttpReply::Kind::kStatus, 404, ""},
        {{"files.html"}, HttpReply::Kind::kStatus, 404, ""},
    };
    // One delegate can serve all rows, since a GET changes nothing in it.
    FakeDelegate delegate({"a b.wav"});
    for (const auto& c : cases) {
        const HttpReply reply = FileResource(request("GET", c.path), &delegate).handleRequest();
        const std::string shown = request("GET", c.path).rawPath;
        EXPECT_EQ(reply.kind, c.kind) << shown;
        EXPECT_EQ(reply.status, c.status) << shown;
        // The path is compared for file replies only; the other rows hold an empty placeholder.
        if (c.kind == HttpReply::Kind::kFile) {
            EXPECT_EQ(reply.path, c.filePath) << shown;
        }
    }
}

// A delete arrives as a POST whose "_method" field names the real method, because an HTML form can
// send only GET and POST. The field is compared without regard to case.
TEST(FileResourceTest, DeleteRequestRedirectsAndOnlyAsksTheDelegate) {
    for (const std::string method : {"delete", "DELETE", "Delete"}) {
        FakeDelegate delegate({"a.wav"});
        HttpRequest r = request("POST", {"files", "a.wav"});
        r.fields["_method"] = method;
        const HttpReply reply = FileResource(r, &delegate).handleRequest();
        EXPECT_EQ(reply.kind, HttpReply::Kind::kRedirect) << method;
        EXPECT_EQ(reply.location, "/");
        // Comparing the whole vector also proves that the delegate was asked exactly once.
        EXPECT_EQ(delegate.deleted, std::vector<std::string>{"a.wav"});
        EXPECT_TRUE(delegate.uploads.empty());
    }
    // A delegate that does not answer deletes: the page is still sent back, nothing happens.
    MinimalDelegate minimal;
    HttpRequest r = request("POST", {"files", "a.wav"});
    r.fields["_method"] = "delete";
    EXPECT_EQ(FileResource(r, &minimal).handleRequest().kind, HttpReply::Kind::kRedirect);
    // Without a name there is nothing to ask about.
    FakeDelegate delegate({"a.wav"});
    HttpRequest noName = request("POST", {"files"});
    noName.fields["_method"] = "delete";
    EXPECT_EQ(FileResource(noName, &delegate).handleRequest().kind, HttpReply::Kind::kRedirect);
    EXPECT_TRUE(delegate.deleted.empty());
}

class FileResourceUploadTest : public ::testing::Test {
protected:
    // A POST as the server hands over a finished multipart upload of bytes named browserName.
    HttpRequest upload(const std::string& browserName, const std::string& bytes) {
        // The temporary name differs from the browser names in the tests, so a mix-up of the two
        // strings shows in the delegate's record.
        const std::string temp = dir_ / "upload-1";
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the request is handled. Opening it also truncates what an earlier case left under
        // the same name.
        std::ofstream(temp, std::ios::binary) << bytes;
        HttpRequest r = request("POST", {"files"});
        // The upload's keys go into their own map, not into fields. PostWithoutUploadOnlyRedirects
        // depends on that separation.
        r.upload["newfile"] = browserName;
        r.upload["tmpfilename"] = temp;
        return r;
    }

    orvo::test::TempDir dir_;
};

// The stored name is what follows the last slash or backslash, so both path styles are cut:
// "C:\d\x.wav" gives "x.wav". It is refused when that leaves nothing ("dir/"), ".." ("a\..") or a
// control character.
TEST_F(FileResourceUploadTest, UploadHandsTheSafeNameToTheDelegate) {
    const struct {
        std::string browserName;
        std::string storedName;  // "" when refused (400)
    } cases[] = {
        {"take.wav", "take.wav"},
        {"../x.wav", "x.wav"},
        {"C:\\d\\x.wav", "x.wav"},
        {"/home/u/x y.wav", "x y.wav"},
        {"", ""},
        {"..", ""},
        {"dir/", ""},
        {"a\\..", ""},
        {"bad\nname.wav", ""},
    };
    for (const auto& c : cases) {
        // A new delegate for each case keeps the count of one upload below meaningful.
        FakeDelegate delegate({});
        const HttpRequest r = upload(c.browserName, "RIFF....");
        const HttpReply reply = FileResource(r, &delegate).handleRequest();
        if (c.storedName.empty()) {
            EXPECT_EQ(reply.status, 400) << c.browserName;
            // A refused name must be stopped before the delegate hears of it, not merely answered
            // with a 400.
            EXPECT_TRUE(delegate.uploads.empty()) << c.browserName;
        } else {
            EXPECT_EQ(reply.kind, HttpReply::Kind::kRedirect) << c.browserName;
            EXPECT_EQ(reply.location, "/");
            ASSERT_EQ(delegate.uploads.size(), 1u) << c.browserName;
            EXPECT_EQ(delegate.uploads[0].first, c.storedName);
            // The temporary path goes through unchanged; only the browser's name is cut.
            EXPECT_EQ(delegate.uploads[0].second, r.upload.at("tmpfilename"));
        }
    }
}

// The name is fine here, so the 400 can come only from the file's zero length.
TEST_F(FileResourceUploadTest, EmptyUploadIsRefused) {
    FakeDelegate delegate({});
    EXPECT_EQ(FileResource(upload("take.wav", ""), &delegate).handleRequest().status, 400);
    EXPECT_TRUE(delegate.uploads.empty());
}

// A delegate that does not answer still gets the redirect. Only the two explicit failures become
// errors, and a full disk keeps its own status, 507, apart from the general 500.
TEST_F(FileResourceUploadTest, StoreFailureIsNotReportedAsSuccess) {
    const struct {
        UploadOutcome outcome;
        int status;
    } cases[] = {
        {UploadOutcome::kStored, 302},
        {UploadOutcome::kNotAnswered, 302},
        {UploadOutcome::kFailed, 500},
        {UploadOutcome::kStorageFull, 507},
    };
    for (const auto& c : cases) {
        FakeDelegate delegate({});
        delegate.uploadOutcome = c.outcome;
        EXPECT_EQ(FileResource(upload("take.wav", "x"), &delegate).handleRequest().status, c.status);
    }
}

TEST_F(FileResourceUploadTest, PostWithoutUploadOnlyRedirects) {
    FakeDelegate delegate({});
    HttpRequest r = request("POST", {"files"});
    // A form field of that name is no upload: the server keeps those keys for its reader.
    r.fields["tmpfilename"] = dir_ / "mine.wav";
    const HttpReply reply = FileResource(r, &delegate).handleRequest();
    EXPECT_EQ(reply.kind, HttpReply::Kind::kRedirect);
    EXPECT_TRUE(delegate.uploads.empty());
}

// A null delegate is a legal state. Reads then find nothing and give 404, while a delete or an
// upload gives 503, so the sender does not take the change as done.
TEST_F(FileResourceUploadTest, WithoutDelegateListAndFilesAreMissingChangesUnavailable) {
    HttpRequest del = request("POST", {"files", "a.wav"});
    del.fields["_method"] = "delete";
    const struct {
        HttpRequest request;
        int status;
    } cases[] = {
        {request("GET", {"files"}), 404},
        {request("GET", {"files", "a.wav"}), 404},
        {del, 503},
        {upload("take.wav", "x"), 503},
    };
    for (const auto& c : cases) EXPECT_EQ(FileResource(c.request, nullptr).handleRequest().status, c.status) << c.request.rawPath;
}

// An empty optional means "not mine" and lets the caller go on to its document folder; a reply,
// even an error, ends the search.
TEST(FileResourceTest, RouteLeavesOtherPathsToTheDocumentFolder) {
    FakeDelegate delegate({"a.wav"});
    EXPECT_FALSE(orvo::library::routeToFileResource(request("GET", {}), &delegate));
    EXPECT_FALSE(orvo::library::routeToFileResource(request("GET", {"index.html"}), &delegate));
    const std::optional<HttpReply> reply = orvo::library::routeToFileResource(request("GET", {"files"}), &delegate);
    // Stops the test here when there is no reply, since the next line dereferences the optional.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "[{'name':'a.wav', 'id':0}]");
}

}  // namespace
