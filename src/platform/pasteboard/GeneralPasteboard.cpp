// Mapped bytes, the cut into items, and the in-memory general pasteboard.
#include "platform/pasteboard/GeneralPasteboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/MainQueue.h"

namespace orvo {

namespace {

void setError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

// mapDescriptor checks and maps the file; the descriptor can be closed straight afterwards because
// a mapping stays valid without it.
std::shared_ptr<const PasteboardBytes> PasteboardBytes::mapFile(const std::string& path, std::string* error) {
    // O_NONBLOCK: opening a FIFO put in the file's place never waits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        setError(error, "cannot open " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    auto bytes = mapDescriptor(fd, error);
    ::close(fd);
    return bytes;
}

std::shared_ptr<const PasteboardBytes> PasteboardBytes::mapDescriptor(int fd, std::string* error) {
    struct stat st {};
    // The descriptor is examined, not the path, so the check is made on the very file that gets
    // mapped. A folder, FIFO or device ends here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, "not a regular file");
        return nullptr;
    }
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<PasteboardBytes> bytes(new PasteboardBytes());
    if (st.st_size == 0) return bytes;  // mmap refuses a length of 0
    void* mapping = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) {
        setError(error, std::string("cannot map the file: ") + std::strerror(errno));
        return nullptr;
    }
    // Set after mmap has succeeded: the destructor unmaps whenever mapping_ is set and takes size_
    // as the length, so the two must change together.
    bytes->mapping_ = mapping;
    bytes->data_ = static_cast<const char*>(mapping);
    bytes->size_ = static_cast<uint64_t>(st.st_size);
    return bytes;
}

std::shared_ptr<const PasteboardBytes> PasteboardBytes::fromString(std::string text) {
    std::shared_ptr<PasteboardBytes> bytes(new PasteboardBytes());
    // The move comes first because a short string keeps its characters inside the string object; a
    // pointer taken from text would dangle. The class cannot be copied, so data_ stays valid as
    // long as the object.
    bytes->owned_ = std::move(text);
    bytes->data_ = bytes->owned_.data();
    bytes->size_ = bytes->owned_.size();
    return bytes;
}

PasteboardBytes::~PasteboardBytes() {
    if (mapping_ != nullptr) ::munmap(mapping_, static_cast<size_t>(size_));
}

std::vector<GeneralPasteboardItem> splitIntoItems(const PasteboardBytesPtr& bytes, uint64_t itemBytes) {
    std::vector<GeneralPasteboardItem> items;
    if (!bytes || itemBytes == 0) return items;
    const uint64_t size = bytes->size();
    items.reserve(static_cast<size_t>(size / itemBytes + 1));
    // With items of 5 MiB, 12 MiB gives lengths 5, 5 and 2; 10 MiB gives 5, 5 and 0; no bytes at
    // all give one empty item. offset never passes size, because the loop ends at the first short
    // item, so the unsigned subtraction cannot wrap.
    for (uint64_t offset = 0;; offset += itemBytes) {
        const uint64_t length = std::min(itemBytes, size - offset);
        items.push_back({bytes, offset, length});
        if (length < itemBytes) break;  // the last item: shorter, or empty after a whole cut
    }
    return items;
}

void postReply(MainQueue& queue, GeneralPasteboard::ItemsCallback done, PasteboardItemsReply reply) {
    // The lambda is mutable because it moves the captured reply on to the callback; captures are
    // const otherwise.
    queue.post([done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
}

void postReply(MainQueue& queue, GeneralPasteboard::TypesCallback done, PasteboardTypesReply reply) {
    queue.post([done = std::move(done), reply = std::move(reply)]() mutable { done(std::move(reply)); });
}

void postItemsReply(MainQueue& queue, GeneralPasteboard::ItemsCallback done, PasteboardBytesPtr bytes) {
    PasteboardItemsReply reply;
    // Null and empty differ: null bytes answer kNotOffered, empty bytes succeed with one empty
    // item.
    if (bytes) {
        reply.items = splitIntoItems(bytes);
    } else {
        reply.status = PasteboardStatus::failure(PasteboardError::kNotOffered, "no data of that type");
    }
    postReply(queue, std::move(done), std::move(reply));
}

PasteboardStatus MemoryGeneralPasteboard::putData(const std::string& type, PasteboardBytesPtr bytes) {
    if (!bytes) return PasteboardStatus::failure(PasteboardError::kUnavailable, "no bytes to put");
    if (keepOtherTypes_) {
        // The old entry is erased and the new one appended, so a type that is put again moves to
        // the end of the order.
        std::erase_if(content_, [&](const auto& entry) { return entry.first == type; });
    } else {
        content_.clear();
    }
    content_.emplace_back(type, std::move(bytes));
    return {};
}

void MemoryGeneralPasteboard::requestTypes(TypesCallback done) {
    PasteboardTypesReply reply;
    if (failure_ != PasteboardError::kNone) {
        reply.status = PasteboardStatus::failure(failure_, "failure set by the test");
    } else {
        for (const auto& entry : content_) reply.types.push_back(entry.first);
    }
    postReply(queue_, std::move(done), std::move(reply));
}

void MemoryGeneralPasteboard::requestItems(const std::string& type, ItemsCallback done) {
    if (failure_ != PasteboardError::kNone) {
        postReply(queue_, std::move(done), PasteboardItemsReply{PasteboardStatus::failure(failure_, "failure set by the test"), {}});
        return;
    }
    PasteboardBytesPtr found;
    // putData leaves at most one entry per type, so at most one matches; without a match found
    // stays null and the reply is kNotOffered.
    for (const auto& entry : content_)
        if (entry.first == type) found = entry.second;
    postItemsReply(queue_, std::move(done), std::move(found));
}

}  // namespace orvo
