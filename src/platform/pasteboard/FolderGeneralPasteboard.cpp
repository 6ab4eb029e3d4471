// The general pasteboard in a folder: one file per type, replaced whole.
#include "platform/pasteboard/FolderGeneralPasteboard.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "platform/base/DirListing.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"
#include "platform/base/PercentEscape.h"

namespace orvo {

FolderGeneralPasteboard::FolderGeneralPasteboard(MainQueue& queue, std::string folder)
    : queue_(queue), folder_(std::move(folder)) {}

PasteboardStatus FolderGeneralPasteboard::putData(const std::string& type, PasteboardBytesPtr bytes) {
    if (!bytes) return PasteboardStatus::failure(PasteboardError::kUnavailable, "no bytes to put");
    if (type.empty()) return PasteboardStatus::failure(PasteboardError::kUnavailable, "no type");
    if (!makeDirs(folder_))
        return PasteboardStatus::failure(PasteboardError::kUnavailable, "cannot make the folder " + folder_);
    // The escaped type has no "/" and is never "." or "..": always one plain name in the folder.
    const std::string name = percentEscape(type);
    if (!writeFileAtomically(folder_ + "/" + name, bytes->view()))
        return PasteboardStatus::failure(PasteboardError::kUnavailable, "cannot write into " + folder_);
    // The new data is in place; the other types of the old content go.
    for (const FileEntry& entry : listRegularFiles(folder_))
        if (entry.name != name) ::unlink((folder_ + "/" + entry.name).c_str());
    return {};
}

void FolderGeneralPasteboard::requestTypes(TypesCallback done) {
    PasteboardTypesReply reply;
    for (const FileEntry& entry : listRegularFiles(folder_))
        if (auto type = percentUnescape(entry.name); type && !type->empty()) reply.types.push_back(*type);
    postReply(queue_, std::move(done), std::move(reply));
}

void FolderGeneralPasteboard::requestItems(const std::string& type, ItemsCallback done) {
    const std::string path = folder_ + "/" + percentEscape(type);
    if (type.empty() || ::access(path.c_str(), F_OK) != 0) {
        postItemsReply(queue_, std::move(done), nullptr);
        return;
    }
    std::string error;
    PasteboardBytesPtr bytes = PasteboardBytes::mapFile(path, &error);
    if (!bytes) {
        postReply(queue_, std::move(done),
                  PasteboardItemsReply{PasteboardStatus::failure(PasteboardError::kUnavailable, error), {}});
        return;
    }
    postItemsReply(queue_, std::move(done), std::move(bytes));
}

}  // namespace orvo
