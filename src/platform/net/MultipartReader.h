// A streaming reader of multipart/form-data bodies that stores the file part "newfile" in a
// private upload folder.
//
// How it works: the body arrives in chunks of any size. The reader looks for the delimiter
// "\r\n--<boundary>" (the body is read as if it began with "\r\n", so a first delimiter at the
// very start is found too), keeping the last delimiter-length bytes of a chunk until the next
// one shows whether they start a delimiter. Part headers are gathered up to kMaxHeaderBytes and
// their Content-Disposition read with ICU regular expressions. The part whose field name is
// "newfile" and that carries a file name is written to a new file (O_EXCL|O_NOFOLLOW, 0600) in
// the upload folder; other parts with a file name are skipped, and small text parts are kept as
// form fields (never under the names the reader itself sets). The temporary file is removed by
// the destructor, so a body that fails or is left midway leaves nothing behind; whoever wants
// the upload moves the file away before the reader goes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/TempFolder.h"

namespace orvo {

enum class MultipartStatus {
    kReading,       // more body is expected
    kDone,          // the closing delimiter was read; the rest of the body is ignored
    kMalformed,     // not a multipart body, bad part headers, or the body ended early
    kTooLarge,      // the body passed its limit, or a part's headers or a text field theirs
    kWriteFailed,   // writing the file failed (writeError() tells why: ENOSPC, EFBIG, ...)
};

class MultipartReader {
public:
    static constexpr size_t kMaxHeaderBytes = 8 * 1024;      // one part's header block
    static constexpr size_t kMaxFieldBytes = 64 * 1024;      // one text field's value
    static constexpr size_t kMaxBoundaryBytes = 70;          // RFC 2046's limit

    // The form field of the file part, and the keys under which uploadFields() report it.
    static constexpr const char* kFileField = "newfile";
    static constexpr const char* kTempPathField = "tmpfilename";

    // The boundary of a Content-Type "multipart/form-data; boundary=..." (quoted or not); none
    // for another type or a boundary that is empty, too long or holds characters RFC 2046 bars.
    static std::optional<std::string> boundaryOf(std::string_view contentType);

    // uploadFolder must exist and be private to this process (see UploadFolder).
    MultipartReader(std::string boundary, std::string uploadFolder, uint64_t maxBodyBytes);
    ~MultipartReader();  // closes and removes the temporary file, moved away or not
    MultipartReader(const MultipartReader&) = delete;
    MultipartReader& operator=(const MultipartReader&) = delete;

    // Reads the next chunk of the body. Once the status is not kReading it stays as it is; a
    // failure removes the temporary file at once.
    MultipartStatus feed(std::string_view chunk);
    // The body has ended: kDone when the closing delimiter was read, else kMalformed.
    MultipartStatus finish();
    MultipartStatus status() const noexcept { return status_; }
    int writeError() const noexcept { return writeError_; }

    // After kDone with a file part: "newfile" (the file name as the browser sent it) and
    // "tmpfilename" (the temporary file's path); empty otherwise.
    std::map<std::string, std::string> uploadFields() const;
    // The text parts, by field name (the first of a name wins).
    const std::map<std::string, std::string>& formFields() const noexcept { return formFields_; }
    // Bytes of the file part written so far.
    uint64_t fileBytes() const noexcept { return fileBytes_; }

private:
    enum class State { kPreamble, kAfterDelimiter, kHeaders, kData, kEpilogue };
    enum class PartKind { kSkip, kFile, kField };

    void run();
    bool startPart(std::string_view headers);
    bool emit(std::string_view bytes);
    bool endPart();
    void fail(MultipartStatus status);
    void removeFile();

    std::string delimiter_;  // "\r\n--" + boundary
    std::string folder_;
    uint64_t maxBodyBytes_ = 0;
    uint64_t bodyBytes_ = 0;
    std::string pending_;  // bytes not yet taken by the state machine
    State state_ = State::kPreamble;
    MultipartStatus status_ = MultipartStatus::kReading;

    PartKind part_ = PartKind::kSkip;
    std::string fieldName_;
    std::string fieldValue_;
    std::map<std::string, std::string> formFields_;

    int fd_ = -1;
    bool haveFile_ = false;  // a file part was read whole
    std::string fileName_;
    std::string tempPath_;
    uint64_t fileBytes_ = 0;
    int writeError_ = 0;
};

// A private folder for uploads: at creation the stale folders of earlier runs under parent are
// removed and a new one made by mkdtemp (0700); it is removed with its contents at destruction.
class UploadFolder {
public:
    // parent is made when missing; path() is empty when the folder could not be made.
    explicit UploadFolder(const std::string& parent);

    const std::string& path() const noexcept { return folder_.path(); }
    bool isValid() const noexcept { return folder_.isValid(); }

private:
    TempFolder folder_;
};

}  // namespace orvo
