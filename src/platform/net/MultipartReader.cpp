// The streaming multipart/form-data reader and the private upload folder.
#include "platform/net/MultipartReader.h"

#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"
#include "platform/base/PercentEscape.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace orvo {
namespace {

// A header value "type; name=value; name="quoted value"": the type lower-cased, the parameters
// by lower-cased name (the first of a name wins). None when the value does not have that form.
struct HeaderValue {
    std::string type;
    std::map<std::string, std::string> params;
};

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Matches the type at the start, then one parameter after another, each from where the last match
// ended. Nothing between them is passed over: "form-data; x" gives none, because "; x" has no
// equals sign.
std::optional<HeaderValue> parseHeaderValue(std::string_view value) {
    // Compiled once; ICU patterns are immutable and may be shared, each call has its matchers.
    static const std::unique_ptr<icu::RegexPattern> kType = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The lookahead leaves the semicolon unread, since the parameter pattern starts with it.
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            u"^[ \\t]*([!#$%&'*+.^_`|~0-9A-Za-z/-]+)[ \\t]*(?=;|$)", 0, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    static const std::unique_ptr<icu::RegexPattern> kParam = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Group 2 is the inside of a quoted string, group 3 a bare token; a match fills just one
        // of them.
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            u";[ \\t]*([!#$%&'*+.^_`|~0-9A-Za-z-]+)[ \\t]*=[ \\t]*"
            u"(?:\"((?:[^\"\\\\]|\\\\.)*)\"|([!#$%&'*+.^_`|~0-9A-Za-z-]+))[ \\t]*",
            0, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    if (kType == nullptr || kParam == nullptr) return std::nullopt;

    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(value.data(), static_cast<int32_t>(value.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> type(kType->matcher(text, status));
    if (U_FAILURE(status) || !type->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
    HeaderValue result;
    // The root locale keeps the result independent of the machine's language; Turkish rules, for
    // example, lower-case "I" differently.
    result.type = toUtf8(type->group(1, status).toLower(icu::Locale::getRoot()));
    int32_t at = type->end(status);

    std::unique_ptr<icu::RegexMatcher> param(kParam->matcher(text, status));
    while (U_SUCCESS(status) && at < text.length()) {
        // For form-data; name="newfile" the type ends at 9, and the one parameter matches from 9
        // to 25, the length of the text, which ends the loop.
        param->region(at, text.length(), status);
        if (U_FAILURE(status) || !param->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
        const std::string name = toUtf8(param->group(1, status).toLower(icu::Locale::getRoot()));
        std::string paramValue;
        // ICU reports a start of -1 for a group that took no part in the match, so an empty quoted
        // string still counts as quoted.
        if (param->start(2, status) >= 0) {
            // A quoted string: a backslash before a quote or a backslash keeps that character
            // (as curl writes them); any other backslash is the name's own, since browsers send
            // names unescaped, Windows paths ("C:\d\x.wav") included.
            const icu::UnicodeString quoted = param->group(2, status);
            icu::UnicodeString plain;
            for (int32_t i = 0; i < quoted.length(); ++i) {
                // Stepping over the backslash makes the next line append the character after it:
                // a\"b becomes a"b, while the backslash in C:\d stays.
                if (quoted[i] == u'\\' && i + 1 < quoted.length() && (quoted[i + 1] == u'"' || quoted[i + 1] == u'\\')) ++i;
                plain += quoted[i];
            }
            paramValue = toUtf8(plain);
        } else {
            paramValue = toUtf8(param->group(3, status));
        }
        // emplace does not overwrite, which is how the first of a repeated name wins.
        result.params.emplace(name, std::move(paramValue));
        at = param->end(status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    return result;
}

bool isBoundaryChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// Folds ASCII letters only, so the result does not depend on the C locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The type and the parameter names were lower-cased by parseHeaderValue, but the boundary keeps
// its case, as it must match the body byte for byte.
std::optional<std::string> MultipartReader::boundaryOf(std::string_view contentType) {
    const std::optional<HeaderValue> value = parseHeaderValue(contentType);
    if (!value || value->type != "multipart/form-data") return std::nullopt;
    const auto it = value->params.find("boundary");
    if (it == value->params.end()) return std::nullopt;
    const std::string& boundary = it->second;
    // A space is allowed inside a boundary but not as its last character.
    if (boundary.empty() || boundary.size() > kMaxBoundaryBytes || boundary.back() == ' ') return std::nullopt;
    for (const char c : boundary) {
        if (!isBoundaryChar(c)) return std::nullopt;
    }
    return boundary;
}

MultipartReader::MultipartReader(std::string boundary, std::string uploadFolder, uint64_t maxBodyBytes)
    : delimiter_("\r\n--" + boundary), folder_(std::move(uploadFolder)), maxBodyBytes_(maxBodyBytes) {
    // The body is read as if it began with a line break, so that a delimiter at its very start
    // is found like every later one.
    pending_ = "\r\n";
}

MultipartReader::~MultipartReader() { removeFile(); }

MultipartStatus MultipartReader::feed(std::string_view chunk) {
    if (status_ != MultipartStatus::kReading) return status_;
    // Compared by subtraction because bodyBytes_ never exceeds maxBodyBytes_, so this cannot wrap
    // as a sum could. With a limit of 100 and 90 read, a chunk of 10 passes and one of 11 fails.
    if (chunk.size() > maxBodyBytes_ - bodyBytes_) {
        fail(MultipartStatus::kTooLarge);
        return status_;
    }
    bodyBytes_ += chunk.size();
    pending_.append(chunk);
    run();
    return status_;
}

MultipartStatus MultipartReader::finish() {
    if (status_ == MultipartStatus::kReading) fail(MultipartStatus::kMalformed);
    return status_;
}

std::map<std::string, std::string> MultipartReader::uploadFields() const {
    // A file part read whole is not reported until the closing delimiter has been seen, since the
    // body may still fail.
    if (status_ != MultipartStatus::kDone || !haveFile_) return {};
    return {{kFileField, fileName_}, {kTempPathField, tempPath_}};
}

// Runs the state machine over pending_. Each pass either consumes bytes and moves to the next
// state or returns to wait for the next chunk; after a failure status_ ends the work. From kData
// the path leads back to kAfterDelimiter, once for each part.
void MultipartReader::run() {
    const std::string_view delimiter = delimiter_;
    while (status_ == MultipartStatus::kReading) {
        switch (state_) {
        case State::kPreamble:
        case State::kData: {
            const size_t at = pending_.find(delimiter);
            if (at == std::string::npos) {
                // Keep what could be the start of a delimiter cut by the chunk's end.
                const size_t keep = std::min(pending_.size(), delimiter.size() - 1);
                // For the boundary "X" the delimiter has 5 bytes, so 4 are kept: of 10 pending
                // bytes 6 are taken now. The kept bytes are searched again together with the next
                // chunk.
                const size_t take = pending_.size() - keep;
                if (state_ == State::kData && !emit(std::string_view(pending_).substr(0, take))) return;
                pending_.erase(0, take);
                return;
            }
            // The last data must be written before endPart closes the part. Preamble bytes are
            // dropped without a call.
            if (state_ == State::kData && (!emit(std::string_view(pending_).substr(0, at)) || !endPart())) return;
            // The line break before the dashes is part of the delimiter, so it does not end up in
            // the stored file.
            pending_.erase(0, at + delimiter.size());
            state_ = State::kAfterDelimiter;
            break;
        }
        case State::kAfterDelimiter: {
            // Two bytes are needed to tell the closing "--" from a line break, and a chunk may end
            // between them.
            if (pending_.size() < 2) return;
            if (pending_.compare(0, 2, "--") == 0) {
                state_ = State::kEpilogue;
                status_ = MultipartStatus::kDone;
                pending_.clear();
                return;
            }
            // Transport padding (spaces and tabs), then the line break before the headers.
            const size_t end = pending_.find("\r\n");
            if (end == std::string::npos) {
                // Without a limit here, a body that never sends the line break would pile up in
                // pending_.
                if (pending_.size() > kMaxHeaderBytes) fail(MultipartStatus::kTooLarge);
                return;
            }
            // With padding alone the first other character is the line break itself: "  \r\n"
            // gives 2, equal to end. "x\r\n" gives 0, below end, and is refused.
            if (pending_.find_first_not_of(" \t") < end) {
                fail(MultipartStatus::kMalformed);
                return;
            }
            pending_.erase(0, end + 2);
            state_ = State::kHeaders;
            break;
        }
        case State::kHeaders: {
            if (pending_.size() < 2) return;
            size_t end = 0;
            size_t skip = 2;  // an empty header block is a lone line break
            // This case comes first because a search for the blank line would otherwise run on
            // into the part's data.
            if (pending_.compare(0, 2, "\r\n") != 0) {
                end = pending_.find("\r\n\r\n");
                skip = 4;
                if (end == std::string::npos) {
                    if (pending_.size() > kMaxHeaderBytes) fail(MultipartStatus::kTooLarge);
                    return;
                }
            }
            // The check above sees only unfinished blocks; this one catches an oversized block
            // that arrived complete.
            if (end > kMaxHeaderBytes) {
                fail(MultipartStatus::kTooLarge);
                return;
            }
            // A copy, because the next line erases the bytes that startPart is going to read.
            const std::string headers = pending_.substr(0, end);
            pending_.erase(0, end + skip);
            // True also for a part to be skipped; its data is then read past up to the next
            // delimiter.
            if (!startPart(headers)) return;
            state_ = State::kData;
            break;
        }
        case State::kEpilogue:
            pending_.clear();
            return;
        }
    }
}

// Chooses from the headers what emit and endPart do with the part. False means that fail() has
// been called; a part that is merely of no interest returns true with part_ left at kSkip.
bool MultipartReader::startPart(std::string_view headers) {
    // Checked first because the ICU conversion would replace invalid bytes and so silently change
    // names.
    if (!isStrictUtf8(headers)) {
        fail(MultipartStatus::kMalformed);
        return false;
    }
    part_ = PartKind::kSkip;
    std::optional<HeaderValue> disposition;
    while (!headers.empty()) {
        const size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            fail(MultipartStatus::kMalformed);
            return false;
        }
        // The first Content-Disposition counts; later ones are not parsed.
        if (!disposition && equalsIgnoringCase(line.substr(0, colon), "content-disposition")) {
            disposition = parseHeaderValue(line.substr(colon + 1));
            if (!disposition) {
                fail(MultipartStatus::kMalformed);
                return false;
            }
        }
    }
    if (!disposition || disposition->type != "form-data") return true;
    const auto name = disposition->params.find("name");
    if (name == disposition->params.end()) return true;
    const auto fileName = disposition->params.find("filename");
    if (fileName != disposition->params.end()) {
        // A second file part under this name is skipped, so the first upload stays as it is.
        if (name->second != kFileField || haveFile_) return true;
        // mkostemp replaces the six X characters in place, so it needs a writable string of its
        // own.
        std::string path = folder_ + "/upload-XXXXXX";
        fd_ = ::mkostemp(path.data(), O_NOFOLLOW | O_CLOEXEC);  // O_EXCL and 0600 by mkostemp
        if (fd_ < 0) {
            writeError_ = errno;
            fail(MultipartStatus::kWriteFailed);
            return false;
        }
        // Set only once the file exists, so removeFile has no path to unlink when creation failed.
        tempPath_ = std::move(path);
        // The sender's file name is only kept for uploadFields(); the path on disk does not use
        // it.
        fileName_ = fileName->second;
        part_ = PartKind::kFile;
        return true;
    }
    // Keeps the keys of uploadFields() out of formFields(), so a text part cannot pose as the
    // file's name or path.
    if (name->second == kFileField || name->second == kTempPathField || formFields_.count(name->second) != 0) {
        return true;
    }
    fieldName_ = name->second;
    fieldValue_.clear();
    part_ = PartKind::kField;
    return true;
}

// Called many times for one part, with pieces of any size; bytes of a skipped part are dropped.
bool MultipartReader::emit(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (part_ == PartKind::kFile) {
        if (const int32_t error = writeAll(fd_, bytes); error != 0) {
            writeError_ = error;
            fail(MultipartStatus::kWriteFailed);
            return false;
        }
        fileBytes_ += bytes.size();
    } else if (part_ == PartKind::kField) {
        // The stored value never exceeds the limit, so the subtraction cannot wrap.
        if (bytes.size() > kMaxFieldBytes - fieldValue_.size()) {
            fail(MultipartStatus::kTooLarge);
            return false;
        }
        fieldValue_.append(bytes);
    }
    return true;
}

bool MultipartReader::endPart() {
    if (part_ == PartKind::kFile) {
        // fd_ is reset before the close, so that removeFile, reached through fail(), does not
        // close the same descriptor again.
        const int fd = std::exchange(fd_, -1);
        // Some file systems report a failed write only at close, so the file counts as whole only
        // after this succeeds.
        if (::close(fd) != 0) {
            writeError_ = errno;
            fail(MultipartStatus::kWriteFailed);
            return false;
        }
        haveFile_ = true;
    } else if (part_ == PartKind::kField) {
        // Both strings are left moved-from; startPart sets them anew before the next field.
        formFields_.emplace(std::move(fieldName_), std::move(fieldValue_));
    }
    part_ = PartKind::kSkip;
    return true;
}

// Sets the final status, which stops run() and later feed() calls. Callers store writeError_ first
// and return at once, since pending_ is now empty.
void MultipartReader::fail(MultipartStatus status) {
    status_ = status;
    pending_.clear();
    removeFile();
}

// May run more than once, from fail() and then the destructor: the descriptor and the path are
// reset, so a second call does nothing.
void MultipartReader::removeFile() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    haveFile_ = false;
}

UploadFolder::UploadFolder(const std::string& parent) {
    // On failure folder_ stays as default-constructed.
    if (!makeDirs(parent)) return;
    // Folders left by an earlier run that ended without cleaning up.
    std::error_code error;
    // Removes every entry under parent, so parent must hold nothing else and serve one running
    // process at a time. If it cannot be opened, the loop has no entries.
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        std::error_code ignored;
        // An entry that cannot be removed is left, and the others are still tried.
        std::filesystem::remove_all(entry.path(), ignored);
    }
    // Must follow the clean-up, which would otherwise delete the new folder too.
    folder_ = TempFolder::create(parent, "");
}

}  // namespace orvo
