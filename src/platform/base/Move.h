// Moving a file or folder to a new path without ever replacing what is already there.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

enum class MoveResult {
    Moved,         // the source is at the target now and gone from its old path
    TargetExists,  // something was at the target: nothing moved, both are kept
    Failed,        // see MoveOutcome::error
};

struct MoveOutcome {
    MoveResult result = MoveResult::Failed;
    int32_t error = 0;  // errno of the step that failed when Failed, else 0

    // For the log: "moved", "target exists" or the error's text.
    std::string description() const;
};

// Moves source (a file, a symbolic link or a folder with everything in it) to target, which
// must not exist. Within one file system this is one rename (renameat2 with RENAME_NOREPLACE).
// Across file systems the source is copied to the target (regular files with their mode and
// times, folders recursively, symbolic links as links; other kinds fail with ENOTSUP), the
// copy is synced, and only then is the source removed. A copy that fails part way is removed
// again and the source is left as it was. Should removing the source fail after a complete
// copy, the result is Failed with the target holding the whole copy and what is left of the
// source still in place.
MoveOutcome moveWithoutReplacing(const std::string& source, const std::string& target);

}  // namespace orvo
