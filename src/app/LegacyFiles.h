// Moving what older versions of the application left in the documents folder to where it lives now.
#pragma once

#include <string>
#include <vector>

namespace orvo::app {

struct MigrationFailure {
    std::string name;    // as in MigrationReport::moved
    std::string reason;  // the text that was logged after the message
};

// What a migration did. Names are the ones the older version used, relative to the documents
// folder: "log.txt", "DefaultBank0", "Media", "Media/<entry>" (an entry of the media folder,
// now directly in the documents folder), "Records"; the private folder itself when it could not
// be created.
struct MigrationReport {
    bool removedLog = false;
    std::vector<std::string> moved;
    std::vector<MigrationFailure> failed;
};

// Older versions kept their log, their default bank, a "Media" folder and a "Records" folder in
// the documents folder. This deletes the old log (a regular file only), moves the bank and the
// two folders into privateFolder (created when missing) and then the media folder's entries out
// again, directly into documents. Nothing is ever replaced: where a target exists both are kept,
// and the failure is logged. Runs at start, before anything reads these folders; a second run
// finds nothing to do, and a run interrupted part way is completed by the next.
MigrationReport migrateOlderFiles(const std::string& documents, const std::string& privateFolder);

}  // namespace orvo::app
