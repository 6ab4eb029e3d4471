// The general pasteboard: one piece of typed data shared with other programs (on the desktop,
// the X11 CLIPBOARD), read back as consecutive items of at most kGeneralItemBytes.
//
// How it works: a put hands over the bytes of one type (the program puts "audio/x-wav", a
// whole WAVE file) as a PasteboardBytes, usually a read-only mapping of the file, so nothing is
// copied. A read asks asynchronously for the types on offer or for the data of one type; the
// reply comes back on the main thread through the main queue. The data read arrives as ONE
// PasteboardBytes (a mapping of an unlinked temporary file, or our own bytes while we hold the
// pasteboard) and is cut into items that are views (offset, length) into it: size / 5 MiB + 1
// items, so data whose size is a multiple of 5 MiB ends with an empty item, as the pasteboard
// convention of the other audio applications has it.
//
// Threads: every member function on the main thread; the callbacks run there too, always
// exactly once and never inside the call that asked (a reply is posted even when it is known at
// once). PasteboardBytes and the items are immutable and may travel to any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class MainQueue;

// The size of one general-pasteboard item: 5 MiB.
inline constexpr uint64_t kGeneralItemBytes = 5'242'880;

// The type under which the program puts and reads a whole WAVE file.
inline constexpr std::string_view kAudioWaveType = "audio/x-wav";

// The most a read accepts from another program: larger data is refused (kTooLarge), so a
// hostile owner cannot fill the disk or the address space.
inline constexpr uint64_t kMaxPasteboardReadBytes = uint64_t{512} << 20;

// Immutable bytes: a read-only mapping of a file, or a buffer of its own.
class PasteboardBytes {
public:
    // Maps the regular file at path read-only; null (and *error set when given) when it cannot
    // be opened, is not a regular file or cannot be mapped. An empty file gives empty bytes.
    // The file must not be truncated while mapped (the reader would fault): map files the
    // program owns.
    static std::shared_ptr<const PasteboardBytes> mapFile(const std::string& path, std::string* error = nullptr);
    // Maps an open descriptor read-only (it is not kept); as mapFile.
    static std::shared_ptr<const PasteboardBytes> mapDescriptor(int fd, std::string* error = nullptr);
    static std::shared_ptr<const PasteboardBytes> fromString(std::string bytes);

    ~PasteboardBytes();
    PasteboardBytes(const PasteboardBytes&) = delete;
    PasteboardBytes& operator=(const PasteboardBytes&) = delete;

    std::string_view view() const noexcept { return {data_, size_}; }
    uint64_t size() const noexcept { return size_; }

private:
    PasteboardBytes() = default;

    std::string owned_;
    void* mapping_ = nullptr;  // munmap'ed at the end when set
    const char* data_ = "";
    uint64_t size_ = 0;
};

using PasteboardBytesPtr = std::shared_ptr<const PasteboardBytes>;

// One item of a read: length bytes of bytes from offset (no copy).
struct GeneralPasteboardItem {
    PasteboardBytesPtr bytes;
    uint64_t offset = 0;
    uint64_t length = 0;

    std::string_view data() const { return bytes ? bytes->view().substr(offset, length) : std::string_view(); }
};

// bytes cut into consecutive items of itemBytes (> 0): size / itemBytes + 1 of them, the last
// one shorter, empty when the size is a multiple of itemBytes. Null bytes give no items.
std::vector<GeneralPasteboardItem> splitIntoItems(const PasteboardBytesPtr& bytes, uint64_t itemBytes = kGeneralItemBytes);

enum class PasteboardError {
    kNone,
    kNotOffered,   // nothing of that type is on the pasteboard (no owner, or another type only)
    kTimeout,      // the owner did not answer within the reader's deadline
    kTooLarge,     // the data exceeds kMaxPasteboardReadBytes
    kUnavailable,  // no connection to the display, a broken transfer, or a local file error
};

// The outcome of a put or a read; message says what failed, for the log ("" when ok).
struct PasteboardStatus {
    PasteboardError error = PasteboardError::kNone;
    std::string message;

    bool ok() const { return error == PasteboardError::kNone; }
    static PasteboardStatus failure(PasteboardError error, std::string message) { return {error, std::move(message)}; }
};

struct PasteboardTypesReply {
    PasteboardStatus status;
    std::vector<std::string> types;  // the types on offer, in the owner's order; empty: none
};

struct PasteboardItemsReply {
    PasteboardStatus status;         // kNotOffered when the type is not on offer
    std::vector<GeneralPasteboardItem> items;  // when ok: at least one item (see splitIntoItems)
};

class GeneralPasteboard {
public:
    using TypesCallback = std::function<void(PasteboardTypesReply)>;
    using ItemsCallback = std::function<void(PasteboardItemsReply)>;

    virtual ~GeneralPasteboard() = default;

    // Replaces the pasteboard's content by bytes of one type (a MIME type such as
    // kAudioWaveType). The bytes are kept, not copied, for as long as they are offered.
    virtual PasteboardStatus putData(const std::string& type, PasteboardBytesPtr bytes) = 0;
    // Asks for the types on offer; done runs on the main thread.
    virtual void requestTypes(TypesCallback done) = 0;
    // Asks for the data of type, cut into items; done runs on the main thread.
    virtual void requestItems(const std::string& type, ItemsCallback done) = 0;
};

// A general pasteboard in memory, for tests of the program's side: puts are kept here and
// answered through queue (drain it to get the replies). Types are offered in the order of
// their last put; a put replaces only the data of its own type when keepOtherTypes is set (so
// a test can show "text only"), else everything, as the desktop clipboard does.
class MemoryGeneralPasteboard final : public GeneralPasteboard {
public:
    explicit MemoryGeneralPasteboard(MainQueue& queue) : queue_(queue) {}

    PasteboardStatus putData(const std::string& type, PasteboardBytesPtr bytes) override;
    void requestTypes(TypesCallback done) override;
    void requestItems(const std::string& type, ItemsCallback done) override;

    void setKeepOtherTypes(bool keep) { keepOtherTypes_ = keep; }
    // A failure that every later request answers with (kNone: answer normally).
    void failRequestsWith(PasteboardError error) { failure_ = error; }

private:
    MainQueue& queue_;
    std::vector<std::pair<std::string, PasteboardBytesPtr>> content_;
    bool keepOtherTypes_ = false;
    PasteboardError failure_ = PasteboardError::kNone;
};

// The replies to a request once its data is known, posted to queue: shared by the
// implementations that have the data at hand. Null bytes mean the type is not on offer.
void postItemsReply(MainQueue& queue, GeneralPasteboard::ItemsCallback done, PasteboardBytesPtr bytes);
void postReply(MainQueue& queue, GeneralPasteboard::ItemsCallback done, PasteboardItemsReply reply);
void postReply(MainQueue& queue, GeneralPasteboard::TypesCallback done, PasteboardTypesReply reply);

}  // namespace orvo
