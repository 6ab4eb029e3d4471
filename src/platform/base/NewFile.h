// Files written whole under a name nobody uses yet: never replacing, never left half-written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

struct NewFileOutcome {
    std::string path;   // the file written, when ok
    int32_t error = 0;  // errno of the step that failed, 0 when written

    bool ok() const { return error == 0; }
    // For the log and alerts: the error's text, "" when written.
    std::string description() const;
};

// Writes data into folder under the first free name as OrvoUniquePath picks them (name, then
// <base>1.<ext>, ...): into a temporary file in folder first, synced, then moved onto the
// free name without replacing (renameat2 RENAME_NOREPLACE; a name taken meanwhile moves on to
// the next). Nothing at any name is replaced or removed; on failure the temporary file is gone
// and no file was made. name must be a safe file name (OrvoSafeFileName), else EINVAL.
NewFileOutcome writeNewFile(const std::string& folder, std::string_view name, std::string_view data);

// Copies the regular file at source (never a FIFO or a device, never waited on) into folder
// under the first free name for name, as writeNewFile does.
NewFileOutcome copyToNewFile(const std::string& source, const std::string& folder, std::string_view name);

// The same for a stream: the temporary file is opened here, the caller fills it through fd and
// finishNewFile syncs and moves it, or abandonNewFile removes it.
struct NewFileWriter {
    int fd = -1;
    std::string tmpPath;
    std::string folder;
    std::string name;
};
NewFileOutcome beginNewFile(const std::string& folder, std::string_view name, NewFileWriter& writer);
NewFileOutcome finishNewFile(NewFileWriter& writer);
void abandonNewFile(NewFileWriter& writer);

}  // namespace orvo
