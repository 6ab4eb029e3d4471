// The web server's "/files" resource: dispatch, the list text, files, deletes and uploads.
#include "library/FileResource.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/base/OrvoPaths.h"
#include "platform/net/MultipartReader.h"

namespace orvo::library {

namespace {

// Answers requests whose first path part names this resource, with or without an extension.
// routeToFileResource asks canHandle, then handleRequest picks an action from the method, the path
// and, for a POST, a form field. The actions leave storage to the delegate and turn its answers
// into replies; without a delegate, reads give 404 and changes give 503. The list is script text
// in single quotes, which is why file names pass through escapeName.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

void appendUnicodeEscape(std::string& out, unsigned code) {
    // The longest escape used here is a backslash, the letter u and four hex digits, which with
    // the terminator takes 7 of the 8 bytes.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", code);
    out += buffer;
}

}  // namespace

bool FileResource::canHandle(const HttpRequest& request) {
    if (request.path.empty()) return false;
    const std::string_view first = request.path[0];
    // Without a dot, find returns npos and substr keeps the whole part.
    return equalsIgnoringCase(first.substr(0, first.find('.')), kResourceName);
}

std::optional<std::string> FileResource::nameInPath() const {
    if (request_.path.size() < 2) return std::nullopt;
    return request_.path[1];
}

HttpReply FileResource::handleRequest() {
    if (request_.method == "GET") {
        // Only the bare name lists the files. The name with an extension passes canHandle too, but
        // goes to actionShow without a file name and gives 404.
        if (request_.path.size() == 1 && equalsIgnoringCase(request_.path[0], kResourceName)) return actionList();
        return actionShow(nameInPath());
    }
    if (request_.method == "POST") {
        // HTML forms can send only GET and POST, so a delete arrives as a POST with a field that
        // names the method.
        const auto method = request_.fields.find(kMethodField);
        if (method != request_.fields.end() && equalsIgnoringCase(method->second, kDeleteMethod))
            return actionDelete(nameInPath());
        return actionNew();
    }
    // The server admits GET, HEAD and POST only; anything else is not the resource's either.
    return HttpReply::error(405);
}

std::string FileResource::escapeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\'') {
            out += "\\'";
        } else if (byte < 0x20 || byte == 0x7F) {
            appendUnicodeEscape(out, byte);
        } else if (byte == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(name[i + 2]) == 0xA8 || static_cast<unsigned char>(name[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line in the page's script.
            appendUnicodeEscape(out, static_cast<unsigned char>(name[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
            // Skips the two bytes already consumed; the loop steps over the first.
            i += 2;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string FileResource::listText(WebFileResourceDelegate& delegate) {
    std::string text = "[";
    const int32_t count = delegate.numberOfFiles();
    for (int32_t i = 0; i < count; ++i)
        text += "{'name':'" + escapeName(delegate.fileNameAtIndex(i)) + "', 'id':" + std::to_string(i) + "},";
    // Each entry leaves a comma at the end, which the closing bracket replaces. With no files the
    // text is just "[", and the bracket is appended to give "[]".
    if (text.size() < 2)
        text += "]";
    else
        text.back() = ']';
    return text;
}

HttpReply FileResource::actionList() {
    if (delegate_ == nullptr) return HttpReply::error(404);
    return HttpReply::text(listText(*delegate_), "text/plain; charset=utf-8");
}

HttpReply FileResource::actionShow(const std::optional<std::string>& name) {
    if (delegate_ == nullptr || !name) return HttpReply::error(404);
    const std::optional<std::string> path = delegate_->filePathForFileName(*name);
    if (!path) return HttpReply::error(404);
    return HttpReply::file(*path);
}

HttpReply FileResource::actionDelete(const std::optional<std::string>& name) {
    if (delegate_ == nullptr) return HttpReply::error(503);
    // A request without a name deletes nothing and is still sent back to the start page.
    if (name) delegate_->fileShouldDelete(*name);
    return HttpReply::redirect("/");
}

std::optional<std::string> FileResource::uploadFileName(std::string_view browserName) {
    // Both kinds of slash count as separators, so "music\take/a.wav" is cut to "a.wav" before the
    // name is checked.
    const size_t cut = browserName.find_last_of("/\\");
    if (cut != std::string_view::npos) browserName.remove_prefix(cut + 1);
    return OrvoSafeFileName(browserName);
}

HttpReply FileResource::actionNew() {
    if (delegate_ == nullptr) return HttpReply::error(503);
    const auto name = request_.upload.find(MultipartReader::kFileField);
    const auto tempPath = request_.upload.find(MultipartReader::kTempPathField);
    if (name == request_.upload.end() || tempPath == request_.upload.end()) return HttpReply::redirect("/");
    const std::optional<std::string> fileName = uploadFileName(name->second);
    struct stat st {};
    // A refused name or an empty file (a form sent without choosing one) stores nothing.
    if (!fileName || ::lstat(tempPath->second.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return HttpReply::error(400);
    switch (delegate_->newFileDidUpload(*fileName, tempPath->second)) {
        case UploadOutcome::kNotAnswered:
        case UploadOutcome::kStored: return HttpReply::redirect("/");
        case UploadOutcome::kStorageFull: return HttpReply::error(507);
        // Leaves the switch for the 500 below, which also catches a value outside the listed
        // outcomes.
        case UploadOutcome::kFailed: break;
    }
    return HttpReply::error(500);
}

std::optional<HttpReply> routeToFileResource(const HttpRequest& request, WebFileResourceDelegate* delegate) {
    // An empty result tells the caller that the request is not for this resource, as distinct from
    // an error reply.
    if (!FileResource::canHandle(request)) return std::nullopt;
    return FileResource(request, delegate).handleRequest();
}

}  // namespace orvo::library
