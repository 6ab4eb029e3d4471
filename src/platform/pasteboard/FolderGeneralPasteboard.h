// The general pasteboard where no display exists: the last put kept in a folder of its own.
//
// The folder holds one file per type of the last put, named by the percent-escaped type
// ("audio%2Fx-wav"), written to a temporary file and renamed into place, so a reader sees the
// old data or the new, never half of it. It is shared only with later runs of this program;
// it stands in until the program joins it to its store of named boards. Replies are posted to
// the main queue like the desktop clipboard's.
#pragma once

#include <string>

#include "platform/pasteboard/GeneralPasteboard.h"

namespace orvo {

class FolderGeneralPasteboard final : public GeneralPasteboard {
public:
    // folder is made when missing (at the first put).
    FolderGeneralPasteboard(MainQueue& queue, std::string folder);

    PasteboardStatus putData(const std::string& type, PasteboardBytesPtr bytes) override;
    void requestTypes(TypesCallback done) override;
    void requestItems(const std::string& type, ItemsCallback done) override;

    const std::string& folder() const { return folder_; }

private:
    MainQueue& queue_;
    std::string folder_;
};

}  // namespace orvo
