// Moving the older versions' files: the old log, the default bank, the media and records folders.
#include "app/LegacyFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Folders.h"
#include "platform/base/Move.h"
#include "platform/base/OrvoLog.h"

namespace orvo::app {
namespace {

constexpr const char* kOldLogName = "log.txt";
constexpr const char* kDefaultsName = "DefaultBank0";
constexpr const char* kMediaName = "Media";
constexpr const char* kRecordsName = "Records";

// What is at path itself (lstat: a symbolic link is judged as a link, never by its target).
std::optional<mode_t> kindAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mode;
}

bool isRealFolder(const std::string& path) {
    const std::optional<mode_t> kind = kindAt(path);
    return kind && S_ISDIR(*kind);
}

std::string errorText(int error) { return MoveOutcome{MoveResult::Failed, error}.description(); }

void fail(MigrationReport& report, const std::string& name, const char* message, const std::string& reason) {
    OrvoLog("%s: %s", message, reason.c_str());
    report.failed.push_back({name, reason});
}

// Moves source to target, recording the outcome under name; a failure is logged as "message: reason".
void moveLogged(const std::string& source, const std::string& target, const std::string& name, const char* message,
                MigrationReport& report) {
    const MoveOutcome outcome = moveWithoutReplacing(source, target);
    if (outcome.result == MoveResult::Moved) {
        report.moved.push_back(name);
    } else {
        fail(report, name, message, outcome.description());
    }
}

// The names in folder without "." and "..", sorted so that the moves run in a fixed order; the
// errno when the folder cannot be read.
std::optional<std::vector<std::string>> entriesOf(const std::string& folder, int& error) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    error = errno;
    ::closedir(dir);
    if (error != 0) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

void removeOldLog(const std::string& documents, MigrationReport& report) {
    const std::string path = documents + "/" + kOldLogName;
    const std::optional<mode_t> kind = kindAt(path);
    if (!kind || !S_ISREG(*kind)) return;  // a link or a folder of that name is the user's
    if (::unlink(path.c_str()) == 0) {
        report.removedLog = true;
    } else {
        fail(report, kOldLogName, "Error removing old log file", errorText(errno));
    }
}

// Moves the entries of the private media folder directly into documents, a folder whole.
void moveMediaEntries(const std::string& privateMedia, const std::string& documents, MigrationReport& report) {
    int error = 0;
    const std::optional<std::vector<std::string>> names = entriesOf(privateMedia, error);
    if (!names) {
        fail(report, kMediaName, "Error moving media file", errorText(error));
        return;
    }
    for (const std::string& name : *names)
        moveLogged(privateMedia + "/" + name, documents + "/" + name, std::string(kMediaName) + "/" + name,
                   "Error moving media file", report);
}

}  // namespace

MigrationReport migrateOlderFiles(const std::string& documents, const std::string& privateFolder) {
    MigrationReport report;
    removeOldLog(documents, report);

    const std::string defaults = documents + "/" + kDefaultsName;
    const std::string media = documents + "/" + kMediaName;
    const std::string records = documents + "/" + kRecordsName;
    const std::string privateMedia = privateFolder + "/" + kMediaName;
    // Only a real folder is the older version's media folder: its entries are moved one by one,
    // and through a link they would be taken from wherever it points.
    const bool hasDefaults = kindAt(defaults).has_value();
    const bool hasMedia = isRealFolder(media);
    const bool hasRecords = kindAt(records).has_value();

    if ((hasDefaults || hasMedia || hasRecords) && !makeDirs(privateFolder)) {
        // The moves below then fail on their own and say so.
        fail(report, privateFolder, "Error creating private folder", privateFolder);
    }
    if (hasDefaults)
        moveLogged(defaults, privateFolder + "/" + kDefaultsName, kDefaultsName, "Error moving defaults file", report);
    if (hasMedia) moveLogged(media, privateMedia, kMediaName, "Error moving Media dir", report);
    // The media folder goes into the private folder and its entries straight out again into
    // documents. Whenever the private media folder holds entries they are on their way out: it
    // was just moved, or an earlier run stopped part way (it moved the folder but not all of its
    // entries). So they move whether or not the folder move above happened; when it clashed with
    // such a leftover, the documents folder's Media stays where it is for the user to sort out.
    if (isRealFolder(privateMedia)) moveMediaEntries(privateMedia, documents, report);
    if (hasRecords)
        moveLogged(records, privateFolder + "/" + kRecordsName, kRecordsName, "Error moving Records dir", report);
    return report;
}

}  // namespace orvo::app
