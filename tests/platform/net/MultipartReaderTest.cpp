// Tests of the streaming multipart reader and the private upload folder.
#include "platform/net/MultipartReader.h"

#include "support/PlatformTestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using orvo::MultipartReader;
using orvo::MultipartStatus;

// Feeds multipart bodies to the reader, whole or in pieces, and checks its status, its fields and
// the files it leaves on disk. Status moves from reading to done or to a failure, and finish()
// turns a body that stopped early into a malformed one. The stored file belongs to the reader and
// vanishes with it, so the tests read it while the reader lives and count the folder afterwards.
// One test makes writing fail in a child process. The rest cover the parsing of the boundary and
// the folder that holds uploads.
constexpr uint64_t kNoLimit = uint64_t{1} << 40;

// The CRLF after the data belongs to the next delimiter and must not turn up in the stored value.
// The boundary XyZ has to match the one given to the readers below.
std::string part(const std::string& disposition, const std::string& data) {
    return "--XyZ\r\nContent-Disposition: " + disposition + "\r\nContent-Type: application/octet-stream\r\n\r\n" +
           data + "\r\n";
}

// A form as a browser sends it: a text field, the file (whose bytes look like a delimiter's
// start more than once), and the closing delimiter.
const std::string kFileBytes = std::string("RIFF\r\n--Xy\r\n-\r\n--XyY\0\xFF", 22);
// The text before the first delimiter and after the closing one must be ignored; neither may
// appear in a field.
const std::string kBody = "preamble\r\n" + part("form-data; name=\"note\"", "hello") +
                          part("form-data; name=\"newfile\"; filename=\"take.wav\"", kFileBytes) + "--XyZ--\r\nepilogue";

size_t filesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(MultipartReaderTest, OneBodyCutAtEveryOffsetGivesTheSameResult) {
    orvo::test::TempDir dir;
    // Both ends are included, so the reader also gets an empty piece, once as the first and once
    // as the last.
    for (size_t cut = 0; cut <= kBody.size(); ++cut) {
        SCOPED_TRACE(cut);
        MultipartReader reader("XyZ", dir.path(), kNoLimit);
        // The closing delimiter is 7 characters long, so the reader is done exactly when its last
        // hyphen has been fed and not one byte earlier. The earlier delimiters do not match the
        // search, since CRLF follows their boundary.
        EXPECT_EQ(reader.feed(std::string_view(kBody).substr(0, cut)),
                  cut < kBody.find("--XyZ--") + 7 ? MultipartStatus::kReading : MultipartStatus::kDone);
        // For late cuts this piece is only epilogue, or empty, and must leave the finished status
        // alone.
        reader.feed(std::string_view(kBody).substr(cut));
        ASSERT_EQ(reader.finish(), MultipartStatus::kDone);
        const auto fields = reader.uploadFields();
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields.at("newfile"), "take.wav");
        // Read inside the loop, because the reader removes the file when it goes out of scope.
        EXPECT_EQ(orvo::test::readText(fields.at("tmpfilename")), kFileBytes);
        EXPECT_EQ(reader.formFields(), (std::map<std::string, std::string>{{"note", "hello"}}));
    }
    EXPECT_EQ(filesIn(dir.path()), 0u) << "each reader removes its temporary file";
}

TEST(MultipartReaderTest, ByteByByteFeedingMatchesOneChunk) {
    orvo::test::TempDir dir;
    MultipartReader reader("XyZ", dir.path(), kNoLimit);
    // A single cut splits the body in one place; here each delimiter and header is split
    // throughout, so the reader must carry its state across many calls.
    for (const char c : kBody) reader.feed(std::string_view(&c, 1));
    ASSERT_EQ(reader.finish(), MultipartStatus::kDone);
    EXPECT_EQ(orvo::test::readText(reader.uploadFields().at("tmpfilename")), kFileBytes);
}

TEST(MultipartReaderTest, TemporaryFileIsPrivateAndInTheFolder) {
    orvo::test::TempDir dir;
    MultipartReader reader("XyZ", dir.path(), kNoLimit);
    // The closing delimiter alone completes the body; finish() is not needed before the fields are
    // read.
    ASSERT_EQ(reader.feed(kBody), MultipartStatus::kDone);
    const std::string path = reader.uploadFields().at("tmpfilename");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir.path()));
    struct stat info = {};
    // lstat does not follow links, so a symbolic link in place of the file would fail the next
    // check.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

struct BodyCase {
    const char* what;
    std::string body;
    uint64_t limit;
    MultipartStatus status;
    std::map<std::string, std::string> upload;  // tmpfilename checked for presence only
    std::map<std::string, std::string> form;
};

TEST(MultipartReaderTest, BodiesGiveTheirStatusAndFields) {
    const std::string file = part("form-data; name=\"newfile\"; filename=\"a.wav\"", "data");
    // A text part named tmpfilename or newfile appears in neither map, so a client cannot supply
    // the path itself. In file names a backslash escapes only a quote or another backslash, which
    // is why C:\d\x.wav survives as sent. The padding row exceeds 8192 header bytes with 8200; the
    // 9000 bytes without an end must be refused for their size alone, without waiting for a blank
    // line.
    const std::vector<BodyCase> cases = {
        {"a forged temporary path is no field", part("form-data; name=\"tmpfilename\"", "/home/u/secret") +
             part("form-data; name=\"newfile\"", "x.wav") + "--XyZ--", kNoLimit, MultipartStatus::kDone, {}, {}},
        {"a forged path beside a real file", part("form-data; name=\"tmpfilename\"", "/etc/passwd") + file + "--XyZ--",
         kNoLimit, MultipartStatus::kDone, {{"newfile", "a.wav"}, {"tmpfilename", ""}}, {}},
        {"the first file part wins", file + part("form-data; name=\"newfile\"; filename=\"b.wav\"", "more") + "--XyZ--",
         kNoLimit, MultipartStatus::kDone, {{"newfile", "a.wav"}, {"tmpfilename", ""}}, {}},
        {"another field's file is skipped", part("form-data; name=\"other\"; filename=\"o.wav\"", "x") + "--XyZ--",
         kNoLimit, MultipartStatus::kDone, {}, {}},
        {"an empty file name is reported as it is", part("form-data; name=\"newfile\"; filename=\"\"", "") + "--XyZ--",
         kNoLimit, MultipartStatus::kDone, {{"newfile", ""}, {"tmpfilename", ""}}, {}},
        {"quoted characters and a browser path", part("form-data; name=\"newfile\"; filename=\"C:\\\\d\\\"q\\\".wav\"", "d") +
             "--XyZ--", kNoLimit, MultipartStatus::kDone, {{"newfile", "C:\\d\"q\".wav"}, {"tmpfilename", ""}}, {}},
        {"a browser's unescaped Windows path", part("form-data; name=\"newfile\"; filename=\"C:\\d\\x.wav\"", "d") +
             "--XyZ--", kNoLimit, MultipartStatus::kDone, {{"newfile", "C:\\d\\x.wav"}, {"tmpfilename", ""}}, {}},
        {"case and spacing of the header", "--XyZ\r\ncontent-DISPOSITION:  Form-Data ;NAME=newfile ; filename=\"z.wav\"  \r\n\r\nd\r\n--XyZ--",
         kNoLimit, MultipartStatus::kDone, {{"newfile", "z.wav"}, {"tmpfilename", ""}}, {}},
        {"a part without headers is skipped", "--XyZ\r\n\r\nabc\r\n--XyZ--", kNoLimit, MultipartStatus::kDone, {}, {}},
        {"transport padding after the delimiter", "--XyZ \t\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--XyZ--",
         kNoLimit, MultipartStatus::kDone, {}, {{"f", "v"}}},
        {"no closing delimiter", file, kNoLimit, MultipartStatus::kMalformed, {}, {}},
        {"no delimiter at all", "just text", kNoLimit, MultipartStatus::kMalformed, {}, {}},
        {"text after the delimiter", "--XyZjunk\r\n\r\n\r\n--XyZ--", kNoLimit, MultipartStatus::kMalformed, {}, {}},
        {"a header line without a colon", "--XyZ\r\nbroken\r\n\r\nx\r\n--XyZ--", kNoLimit, MultipartStatus::kMalformed, {}, {}},
        {"a broken disposition", "--XyZ\r\nContent-Disposition: form-data; name=\"x\r\n\r\nx\r\n--XyZ--", kNoLimit,
         MultipartStatus::kMalformed, {}, {}},
        {"headers that are not UTF-8", "--XyZ\r\nContent-Disposition: form-data; name=\"newfile\"; filename=\"\xC0\xAE\"\r\n\r\nx\r\n--XyZ--",
         kNoLimit, MultipartStatus::kMalformed, {}, {}},
        {"headers above 8 KiB", "--XyZ\r\nX-Pad: " + std::string(8200, 'a') + "\r\n\r\nx\r\n--XyZ--", kNoLimit,
         MultipartStatus::kTooLarge, {}, {}},
        {"headers that never end", "--XyZ\r\n" + std::string(9000, 'a'), kNoLimit, MultipartStatus::kTooLarge, {}, {}},
        {"a text field above its limit", part("form-data; name=\"f\"", std::string(70 * 1024, 'v')) + "--XyZ--", kNoLimit,
         MultipartStatus::kTooLarge, {}, {}},
        {"a body above its limit", file + "--XyZ--", 40, MultipartStatus::kTooLarge, {}, {}},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row keeps the file counts apart. It is declared before the reader,
        // so the reader can remove its file before the folder goes.
        orvo::test::TempDir dir;
        MultipartReader reader("XyZ", dir.path(), c.limit);
        // The result is not looked at here: a failure met while feeding must persist and be
        // returned by finish().
        reader.feed(c.body);
        EXPECT_EQ(reader.finish(), c.status);
        auto upload = reader.uploadFields();
        if (upload.count("tmpfilename") != 0) {
            EXPECT_NE(upload["tmpfilename"], "");
            EXPECT_EQ(filesIn(dir.path()), 1u);
            // The path differs from run to run, so it is blanked after the check for presence to
            // let whole maps be compared.
            upload["tmpfilename"] = "";
        } else {
            // The reader still lives here, so a body that fails after its file part, like the one
            // with no closing delimiter, must have removed the file already.
            EXPECT_EQ(filesIn(dir.path()), 0u) << "no file is left unless it is reported";
        }
        EXPECT_EQ(upload, c.upload);
        EXPECT_EQ(reader.formFields(), c.form);
    }
}

TEST(MultipartReaderTest, AClientLeavingMidwayLeavesNoFile) {
    orvo::test::TempDir dir;
    {
        MultipartReader reader("XyZ", dir.path(), kNoLimit);
        // The epilogue, its CRLF and the closing delimiter with the CRLF before it make 19 bytes,
        // so cutting 20 also takes the last data byte and leaves the file part open.
        reader.feed(kBody.substr(0, kBody.size() - 20));
        EXPECT_EQ(filesIn(dir.path()), 1u);
    }
    // finish() was never called; the destructor alone has to clean up.
    EXPECT_EQ(filesIn(dir.path()), 0u);
}

TEST(MultipartReaderTest, AFailedWriteIsReportedAndRemovesTheFile) {
    // A file size limit in a child stands in for a full disk: the write fails with EFBIG.
    orvo::test::TempDir dir;
    // The limit would stay with the whole process, so it is set in a child and the other tests can
    // still write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Assertions failing in the child would not reach the parent's report, so the outcome travels
    // as an exit code. Leaving by _exit skips destructors, and the temporary folder is left for
    // the parent to remove.
    if (child == 0) {
        // By default this signal ends the process when the limit is passed; ignored, it lets the
        // write return EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        MultipartReader reader("XyZ", dir.path(), kNoLimit);
        // The 5000 data bytes pass the limit of 1000. The body is otherwise complete, so the
        // failure must not be overwritten by done when the closing delimiter is read.
        reader.feed(part("form-data; name=\"newfile\"; filename=\"big.wav\"", std::string(5000, 'd')) + "--XyZ--");
        const bool ok = reader.status() == MultipartStatus::kWriteFailed && reader.writeError() == EFBIG &&
                        reader.uploadFields().empty() && filesIn(dir.path()) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no valid exit code, so a normal exit is required first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(MultipartReaderTest, BoundaryOfContentType) {
    // A boundary may have 70 characters but not 71. A quoted one may contain spaces but not end in
    // one, nor hold a line break. A stray parameter without a value, as in the last row, voids the
    // whole header even though its boundary was readable.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"multipart/form-data; boundary=----WebKitFormBoundaryAbc123", "----WebKitFormBoundaryAbc123"},
        {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b'c\"", "a b'c"},
        {"multipart/form-data;boundary=x", "x"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/form-data; boundary=\"trailing \"", std::nullopt},
        {"multipart/form-data; boundary=\"a\r\nb\"", std::nullopt},
        {"multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
        {"multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
        {"application/x-www-form-urlencoded", std::nullopt},
        {"multipart/form-data; boundary=x; junk", std::nullopt},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(MultipartReader::boundaryOf(type), expected);
    }
}

TEST(UploadFolderTest, PrivateFreshAndRemoved) {
    orvo::test::TempDir dir;
    const std::string parent = dir / "Uploads";
    // Stands for a folder left behind by an earlier run; constructing UploadFolder on the same
    // parent must clear it away.
    std::filesystem::create_directories(parent + "/stale");
    orvo::test::TempDir unused;
    std::string kept;
    {
        orvo::UploadFolder folder(parent);
        ASSERT_TRUE(folder.isValid());
        // Copied out so that the path can still be checked after the folder object is gone.
        kept = folder.path();
        EXPECT_FALSE(std::filesystem::exists(parent + "/stale"));
        struct stat info = {};
        ASSERT_EQ(::stat(kept.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Leaves a file inside, so the destructor has to remove a folder that is not empty.
        std::ofstream(kept + "/upload-x") << "left";
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
