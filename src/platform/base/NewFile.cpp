// New files written whole under a free name: a synced temporary file moved without replacing.
#include "platform/base/NewFile.h"

#include "platform/base/FileUtil.h"
#include "platform/base/Move.h"
#include "platform/base/OrvoPaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {
namespace {

NewFileOutcome failure(int32_t error) { return {{}, error}; }

// Closes and removes the writer's temporary file, if any, and empties the writer.
void discard(NewFileWriter& writer) {
    if (writer.fd >= 0) ::close(writer.fd);
    if (!writer.tmpPath.empty()) ::unlink(writer.tmpPath.c_str());
    writer = NewFileWriter{};
}

}  // namespace

std::string NewFileOutcome::description() const { return error == 0 ? std::string() : std::strerror(error); }

NewFileOutcome beginNewFile(const std::string& folder, std::string_view name, NewFileWriter& writer) {
    abandonNewFile(writer);
    const std::optional<std::string> safe = OrvoSafeFileName(name);
    if (folder.empty() || !safe || *safe != name) return failure(EINVAL);
    std::string tmpPath;
    const int fd = createTempFileFor(OrvoNumberedPath(folder, *safe, 0), tmpPath);
    if (fd < 0) return failure(errno);
    writer = NewFileWriter{fd, std::move(tmpPath), folder, *safe};
    return {};
}

NewFileOutcome finishNewFile(NewFileWriter& writer) {
    if (writer.fd < 0 || writer.tmpPath.empty()) return failure(EBADF);
    // mkostemp made the file 0600; a new file of ours gets the usual 0644.
    int32_t error = 0;
    if (::fchmod(writer.fd, 0644) != 0 || ::fsync(writer.fd) != 0) error = errno;
    if (::close(writer.fd) != 0 && error == 0) error = errno;
    writer.fd = -1;
    if (error != 0) {
        discard(writer);
        return failure(error);
    }
    for (uint32_t k = 0; k < kOrvoMaxUniqueNameTries; ++k) {
        std::string target = OrvoNumberedPath(writer.folder, writer.name, k);
        const MoveOutcome moved = moveWithoutReplacing(writer.tmpPath, target);
        if (moved.result == MoveResult::TargetExists) continue;  // taken, maybe just now: the next name
        if (moved.result == MoveResult::Failed) {
            discard(writer);
            return failure(moved.error);
        }
        // The file is whole under its name; a folder that cannot be synced leaves the name less
        // durable, which is no reason to take back a file that is there.
        syncFolder(writer.folder);
        writer = NewFileWriter{};
        return {std::move(target), 0};
    }
    discard(writer);
    return failure(EEXIST);
}

void abandonNewFile(NewFileWriter& writer) { discard(writer); }

NewFileOutcome writeNewFile(const std::string& folder, std::string_view name, std::string_view data) {
    NewFileWriter writer;
    if (NewFileOutcome begun = beginNewFile(folder, name, writer); !begun.ok()) return begun;
    if (const int32_t error = writeAll(writer.fd, data); error != 0) {
        abandonNewFile(writer);
        return failure(error);
    }
    return finishNewFile(writer);
}

NewFileOutcome copyToNewFile(const std::string& source, const std::string& folder, std::string_view name) {
    constexpr size_t kChunkBytes = 256 * 1024;  // bytes read and written per step
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return failure(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int32_t error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return failure(error);
    }
    NewFileWriter writer;
    NewFileOutcome outcome = beginNewFile(folder, name, writer);
    if (outcome.ok()) {
        std::string chunk(kChunkBytes, '\0');
        for (;;) {
            const ssize_t n = ::read(in, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                outcome.error = errno;
                break;
            }
            if (n == 0) break;
            if (const int32_t error = writeAll(writer.fd, std::string_view(chunk.data(), static_cast<size_t>(n)));
                error != 0) {
                outcome.error = error;
                break;
            }
        }
        if (outcome.ok())
            outcome = finishNewFile(writer);
        else
            abandonNewFile(writer);
    }
    ::close(in);
    return outcome;
}

}  // namespace orvo
