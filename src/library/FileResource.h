// The web server's "/files" resource: lists the media files, serves one of them, and takes
// uploads and delete requests from the browser, answering through a delegate.
//
// How it works: the server hands every request to routeToFileResource; canHandle picks those
// whose first path element, cut before its first ".", is "files" in any case, and the rest
// are left to the document folder. The server has already split the path and strictly
// unescaped each element, so a name arrives decoded exactly once and can hold no "/". A GET of
// "/files" gets the list, a GET of "/files/<name>" the file the delegate names (only listed
// files have a path); a POST with the field "_method" = "delete" is a delete request, any other
// POST an upload that the server's multipart reader has put in a temporary file. The server
// removes that file when the request ends, so the delegate moves it away to keep it. Main
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpServer.h"

namespace orvo::library {

// What the delegate made of an upload.
enum class UploadOutcome {
    kNotAnswered,   // the delegate takes no uploads
    kStored,        // the file was moved into the library
    kFailed,        // it could not be stored (logged by the delegate)
    kStorageFull,   // the library's file system has no room for it
};

// What the "/files" resource asks of the media library.
class WebFileResourceDelegate {
public:
    virtual ~WebFileResourceDelegate() = default;

    // The number of files to list, and the name of file index (0 <= index < numberOfFiles()).
    virtual int32_t numberOfFiles() = 0;
    virtual std::string fileNameAtIndex(int32_t index) = 0;
    // The full path of a listed file; none for a name that is not listed.
    virtual std::optional<std::string> filePathForFileName(const std::string& name) = 0;

    // A browser asked to delete the named file. False: not answered (the default), nothing
    // is deleted.
    virtual bool fileShouldDelete(const std::string& name) {
        (void)name;
        return false;
    }
    // A browser uploaded a file under name (a safe file name) that lies at tempPath for as long
    // as the call runs.
    virtual UploadOutcome newFileDidUpload(const std::string& name, const std::string& tempPath) {
        (void)name;
        (void)tempPath;
        return UploadOutcome::kNotAnswered;
    }
};

class FileResource {
public:
    static constexpr const char* kResourceName = "files";
    static constexpr const char* kMethodField = "_method";
    static constexpr const char* kDeleteMethod = "delete";

    // Whether the request is the resource's: its first path element, cut before its first ".",
    // is "files" ignoring case ("/files", "/Files/x", "/files.html"; not "/" or "/index.html").
    static bool canHandle(const HttpRequest& request);

    // delegate may be null: the list and files are then not found, uploads and deletes
    // unavailable. The request must outlive the resource.
    FileResource(const HttpRequest& request, WebFileResourceDelegate* delegate)
        : request_(request), delegate_(delegate) {}

    // Dispatches by method and path.
    HttpReply handleRequest();
    // The list of the delegate's files (see listText).
    HttpReply actionList();
    // The named file as a GET reply with byte ranges; 404 without a name or a path for it.
    HttpReply actionShow(const std::optional<std::string>& name);
    // A delete request: handed to the delegate when it answers; then back to "/".
    HttpReply actionDelete(const std::optional<std::string>& name);
    // A finished upload: a safe name and at least one byte go to the delegate; then back to "/".
    HttpReply actionNew();

    // "[{'name':'a.wav', 'id':0},{'name':'b.mid', 'id':1}]", "[]" without files. Not JSON: the
    // page reads names in apostrophes (see escapeName).
    static std::string listText(WebFileResourceDelegate& delegate);
    // name for the list: "\" doubled, "'" as "\'", control characters (below U+0020 and U+007F)
    // and the line and paragraph separators U+2028 and U+2029 as \uXXXX, so that a name can
    // neither end its string nor break the page's line.
    static std::string escapeName(std::string_view name);
    // The browser's file name as a file name of the library: cut after its last "/" and "\"
    // (a browser may send a whole Windows or Unix path), then made safe; none when refused.
    static std::optional<std::string> uploadFileName(std::string_view browserName);

    WebFileResourceDelegate* delegate() const { return delegate_; }
    void setDelegate(WebFileResourceDelegate* delegate) { delegate_ = delegate; }

private:
    // The element after "files" (the name), when the path has one.
    std::optional<std::string> nameInPath() const;

    const HttpRequest& request_;
    WebFileResourceDelegate* delegate_ = nullptr;
};

// The server's handler for the resource: none when the request is not the resource's (the
// server then serves its document folder), else the resource's reply.
std::optional<HttpReply> routeToFileResource(const HttpRequest& request, WebFileResourceDelegate* delegate);

}  // namespace orvo::library
