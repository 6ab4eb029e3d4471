// The desktop clipboard over xcb: the owner on the main loop, readers on worker threads.
#include "platform/pasteboard/XClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/FileUtil.h"
#include "platform/base/OrvoLog.h"
#include "platform/pasteboard/FolderGeneralPasteboard.h"

namespace orvo {

namespace {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

using SteadyClock = std::chrono::steady_clock;

// The property on a reader's window that receives the owner's reply.
constexpr const char* kReplyProperty = "ORVO_CLIPBOARD";
// The property on the owner's window whose change brings the server's time for a put.
constexpr const char* kStampProperty = "ORVO_CLIPBOARD_STAMP";
// How long a put waits for the server's time (the server, never another client).
constexpr double kServerWaitSeconds = 2.0;
// A reader asks for a plain reply property in pieces of this many 4-byte units (1 MiB).
constexpr uint32_t kPieceUnits = 1u << 18;
// How often waits look at their stop flag.
constexpr int kPollSliceMs = 50;

uint8_t eventType(const xcb_generic_event_t& event) { return event.response_type & 0x7f; }

// X server times wrap after 49 days: a is before b when the difference, taken signed, is
// negative.
bool timeBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// xcb_connect one at a time: it finds the authority file through libXau's XauFileName, which
// keeps the name in a static buffer, and the readers connect from their own threads.
xcb_connection_t* connectToDisplay(const char* name, int* screenNumber) {
    static std::mutex connecting;
    const std::lock_guard<std::mutex> lock(connecting);
    return xcb_connect(name, screenNumber);
}

uint32_t internAtomOn(xcb_connection_t* connection, const std::string& name) {
    XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : uint32_t{XCB_ATOM_NONE};
}

// An unmapped input-only window on the root of screen screenNumber that reports changes of its
// properties: where replies arrive and what owns a selection.
uint32_t createPropertyWindow(xcb_connection_t* connection, int screenNumber) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
    const uint32_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, 0, window, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return window;
}

// Reads events of connection until match takes one (returned) or the deadline passes, the
// connection breaks or stop is set (null, with status saying which). Every other event goes to
// other.
XcbPtr<xcb_generic_event_t> waitForEvent(xcb_connection_t* connection, double seconds, const std::atomic<bool>* stop,
                                         const std::function<bool(const xcb_generic_event_t&)>& match,
                                         const std::function<void(const xcb_generic_event_t&)>& other,
                                         PasteboardStatus& status) {
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(seconds));
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            XcbPtr<xcb_generic_event_t> event(raw);
            if (match(*event)) return event;
            other(*event);
        }
        if (xcb_connection_has_error(connection) != 0) {
            status = PasteboardStatus::failure(PasteboardError::kUnavailable, "the connection to the display broke");
            return nullptr;
        }
        if (stop != nullptr && stop->load(std::memory_order_acquire)) {
            status = PasteboardStatus::failure(PasteboardError::kUnavailable, "the clipboard was closed");
            return nullptr;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            status = PasteboardStatus::failure(PasteboardError::kTimeout, "the clipboard's owner did not answer");
            return nullptr;
        }
        pollfd pfd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), kPollSliceMs)));
    }
}

// Where a reader puts the bytes it receives: memory, or a file when fd is open.
class ReadSink {
public:
    explicit ReadSink(int fd = -1) : fd_(fd) {}

    bool append(std::string_view bytes) {
        size_ += bytes.size();
        if (fd_ < 0) {
            text_.append(bytes);
            return true;
        }
        return writeAll(fd_, bytes) == 0;
    }
    uint64_t size() const { return size_; }
    const std::string& text() const { return text_; }

private:
    int fd_;
    std::string text_;
    uint64_t size_ = 0;
};

// One read of CLIPBOARD on a connection of its own (worker thread).
class SelectionReader {
public:
    SelectionReader(const std::string& display, const std::atomic<bool>& stop) : display_(display), stop_(stop) {}
    ~SelectionReader() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    PasteboardStatus connect() {
        int screenNumber = 0;
        connection_ = connectToDisplay(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection_) != 0)
            return PasteboardStatus::failure(PasteboardError::kUnavailable, "cannot connect to the display");
        window_ = createPropertyWindow(connection_, screenNumber);
        clipboard_ = internAtomOn(connection_, "CLIPBOARD");
        incr_ = internAtomOn(connection_, "INCR");
        property_ = internAtomOn(connection_, kReplyProperty);
        if (clipboard_ == XCB_ATOM_NONE || incr_ == XCB_ATOM_NONE || property_ == XCB_ATOM_NONE)
            return PasteboardStatus::failure(PasteboardError::kUnavailable, "the display refused the clipboard's atoms");
        return {};
    }

    // Converts CLIPBOARD to target and puts the reply's bytes into sink, at most maxBytes.
    PasteboardStatus read(const std::string& target, ReadSink& sink, uint64_t maxBytes) {
        const uint32_t targetAtom = internAtomOn(connection_, target);
        if (targetAtom == XCB_ATOM_NONE)
            return PasteboardStatus::failure(PasteboardError::kUnavailable, "the display refused the type " + target);
        xcb_convert_selection(connection_, window_, clipboard_, targetAtom, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        PasteboardStatus status;
        const auto notified = wait(
            [&](const xcb_generic_event_t& e) {
                return eventType(e) == XCB_SELECTION_NOTIFY &&
                       reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == window_;
            },
            status);
        if (!notified) return status;
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property == XCB_ATOM_NONE)
            return PasteboardStatus::failure(PasteboardError::kNotOffered, "the clipboard offers no " + target);

        const auto head = getProperty(false, 0, 0);
        if (!head) return broken();
        if (head->type == XCB_ATOM_NONE)
            return PasteboardStatus::failure(PasteboardError::kUnavailable, "the clipboard's owner stored nothing");
        if (head->type == incr_) return readIncr(sink, maxBytes);
        if (head->bytes_after > maxBytes) return tooLarge();
        for (uint32_t offset = 0;; offset += kPieceUnits) {
            const auto piece = getProperty(false, offset, kPieceUnits);
            if (!piece) return broken();
            if (!appendValue(*piece, sink)) return fileError();
            if (piece->bytes_after == 0) break;
            if (sink.size() + piece->bytes_after > maxBytes) return tooLarge();
        }
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        return {};
    }

    // The names of the atoms in bytes (a property of format 32), in order.
    std::vector<std::string> atomNames(const std::string& bytes) {
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            uint32_t atom = 0;
            std::memcpy(&atom, bytes.data() + at, 4);
            cookies.push_back(xcb_get_atom_name(connection_, atom));
        }
        std::vector<std::string> names;
        for (const auto& cookie : cookies) {
            XcbPtr<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection_, cookie, nullptr));
            if (reply)
                names.emplace_back(xcb_get_atom_name_name(reply.get()),
                                   static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
        }
        return names;
    }

private:
    // INCR: each chunk comes as a new value of the property, which we delete by reading it;
    // an empty chunk ends the transfer.
    PasteboardStatus readIncr(ReadSink& sink, uint64_t maxBytes) {
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        for (;;) {
            PasteboardStatus status;
            const auto changed = wait(
                [&](const xcb_generic_event_t& e) {
                    if (eventType(e) != XCB_PROPERTY_NOTIFY) return false;
                    const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                    return p.window == window_ && p.atom == property_ && p.state == XCB_PROPERTY_NEW_VALUE;
                },
                status);
            if (!changed) return status;
            // Asking for all of it makes the server delete the property, which tells the
            // owner to send the next chunk.
            const auto chunk = getProperty(true, 0, 0x1fffffff);
            if (!chunk) return broken();
            const auto length = static_cast<uint64_t>(xcb_get_property_value_length(chunk.get()));
            if (length == 0 && chunk->bytes_after == 0) return {};
            if (sink.size() + length + chunk->bytes_after > maxBytes) return tooLarge();
            if (!appendValue(*chunk, sink)) return fileError();
        }
    }

    XcbPtr<xcb_get_property_reply_t> getProperty(bool remove, uint32_t offset, uint32_t units) {
        return XcbPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, remove ? 1 : 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, units),
            nullptr));
    }

    static bool appendValue(xcb_get_property_reply_t& reply, ReadSink& sink) {
        const int length = xcb_get_property_value_length(&reply);
        return length <= 0 ||
               sink.append({static_cast<const char*>(xcb_get_property_value(&reply)), static_cast<size_t>(length)});
    }

    XcbPtr<xcb_generic_event_t> wait(const std::function<bool(const xcb_generic_event_t&)>& match,
                                     PasteboardStatus& status) {
        return waitForEvent(connection_, XClipboard::kReadTimeoutSeconds, &stop_, match,
                            [](const xcb_generic_event_t&) {}, status);
    }

    static PasteboardStatus broken() {
        return PasteboardStatus::failure(PasteboardError::kUnavailable, "the clipboard's reply could not be read");
    }
    static PasteboardStatus tooLarge() {
        return PasteboardStatus::failure(PasteboardError::kTooLarge, "the clipboard's data is too large");
    }
    static PasteboardStatus fileError() {
        return PasteboardStatus::failure(PasteboardError::kUnavailable, "cannot write the clipboard's data to disk");
    }

    std::string display_;
    const std::atomic<bool>& stop_;
    xcb_connection_t* connection_ = nullptr;
    uint32_t window_ = 0;
    uint32_t clipboard_ = 0;
    uint32_t incr_ = 0;
    uint32_t property_ = 0;
};

// A temporary file without a name (removed at once), for the bytes of one read.
int openUnlinkedTempFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orvo-clipboard-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

// The protocol's own targets, left out of the types on offer.
bool isProtocolTarget(const std::string& name) {
    return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS";
}

// The most a list of targets may take: a quarter of a million atoms.
constexpr uint64_t kMaxTargetsBytes = uint64_t{1} << 20;

// The owner's TARGETS. kNotOffered when there is no owner or it does not list its targets.
PasteboardStatus listTargets(SelectionReader& reader, std::vector<std::string>& names) {
    ReadSink sink;
    PasteboardStatus status = reader.read("TARGETS", sink, kMaxTargetsBytes);
    if (status.ok()) names = reader.atomNames(sink.text());
    return status;
}

}  // namespace

std::unique_ptr<XClipboard> XClipboard::open(RunLoop& loop, const std::string& display, std::string* error) {
    std::string name = display;
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (env != nullptr) name = env;
    }
    if (name.empty()) {
        if (error != nullptr) *error = "no display (DISPLAY is not set)";
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = connectToDisplay(name.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        if (error != nullptr) *error = "cannot connect to the display " + name;
        return nullptr;
    }
    std::unique_ptr<XClipboard> clipboard(new XClipboard(loop, connection, name));
    if (!clipboard->setUp(screenNumber, error)) return nullptr;
    return clipboard;
}

XClipboard::XClipboard(RunLoop& loop, xcb_connection_t* connection, std::string display)
    : loop_(loop), connection_(connection), display_(std::move(display)) {}

XClipboard::~XClipboard() {
    stopWorkers_->store(true, std::memory_order_release);
    for (Worker& worker : workers_) worker.thread.join();
    if (watch_) watch_->invalidate();
    if (sweepTimer_) sweepTimer_->invalidate();
    // Closing the connection gives up the clipboard and destroys the window.
    xcb_disconnect(connection_);
}

bool XClipboard::setUp(int screenNumber, std::string* error) {
    window_ = createPropertyWindow(connection_, screenNumber);
    atoms_.clipboard = internAtom("CLIPBOARD");
    atoms_.targets = internAtom("TARGETS");
    atoms_.timestamp = internAtom("TIMESTAMP");
    atoms_.incr = internAtom("INCR");
    atoms_.stamp = internAtom(kStampProperty);
    if (atoms_.clipboard == XCB_ATOM_NONE || atoms_.incr == XCB_ATOM_NONE || atoms_.stamp == XCB_ATOM_NONE) {
        if (error != nullptr) *error = "the display refused the clipboard's atoms";
        return false;
    }
    // The largest request, in bytes, less room for a ChangeProperty header (28 bytes with
    // BIG-REQUESTS).
    incrThreshold_ = std::max<uint64_t>(uint64_t{xcb_get_maximum_request_length(connection_)} * 4, 65536) - 64;
    watch_ = loop_.watchDescriptor(xcb_get_file_descriptor(connection_), WatchEvents::kReadable,
                                   [this](DescriptorWatch&, WatchEvents ready) {
                                       if (hasAny(ready, WatchEvents::kClosed)) {
                                           connectionLost();
                                       } else {
                                           readEvents();
                                       }
                                   });
    return true;
}

uint32_t XClipboard::internAtom(const std::string& name) {
    if (auto found = atomCache_.find(name); found != atomCache_.end()) return found->second;
    const uint32_t atom = internAtomOn(connection_, name);
    if (atom != XCB_ATOM_NONE) atomCache_.emplace(name, atom);
    return atom;
}

PasteboardStatus XClipboard::putData(const std::string& type, PasteboardBytesPtr bytes) {
    if (!bytes || type.empty()) return PasteboardStatus::failure(PasteboardError::kUnavailable, "nothing to put");
    if (xcb_connection_has_error(connection_) != 0)
        return PasteboardStatus::failure(PasteboardError::kUnavailable, "the connection to the display broke");
    const uint32_t typeAtom = internAtom(type);
    if (typeAtom == XCB_ATOM_NONE)
        return PasteboardStatus::failure(PasteboardError::kUnavailable, "the display refused the type " + type);

    // SetSelectionOwner wants a real server time: an empty append to a property of our own
    // window brings a PropertyNotify that carries it. Requests met meanwhile are served.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, atoms_.stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    PasteboardStatus status;
    const auto stamped = waitForEvent(
        connection_, kServerWaitSeconds, nullptr,
        [&](const xcb_generic_event_t& e) {
            if (eventType(e) != XCB_PROPERTY_NOTIFY) return false;
            const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
            return p.window == window_ && p.atom == atoms_.stamp;
        },
        [this](const xcb_generic_event_t& e) { handleEvent(&e); }, status);
    if (!stamped) return PasteboardStatus::failure(PasteboardError::kUnavailable, "the display gave no time for the put");
    const uint32_t time = reinterpret_cast<const xcb_property_notify_event_t*>(stamped.get())->time;

    xcb_set_selection_owner(connection_, window_, atoms_.clipboard, time);
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atoms_.clipboard), nullptr));
    if (!owner || owner->owner != window_) {
        readEvents();
        return PasteboardStatus::failure(PasteboardError::kUnavailable, "another client holds the clipboard");
    }
    owned_ = true;
    ownTime_ = time;
    ownedType_ = typeAtom;
    ownedTypeName_ = type;
    ownedBytes_ = std::move(bytes);
    // Events read while waiting for the replies sit in xcb's queue, where the watch does not
    // see them.
    readEvents();
    return {};
}

void XClipboard::readEvents() {
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
            XcbPtr<xcb_generic_event_t> event(raw);
            handleEvent(event.get());
        }
        if (xcb_connection_has_error(connection_) != 0) {
            connectionLost();
            return;
        }
        // A flush that meets a full socket reads what the server sends meanwhile into xcb's
        // queue, where the watch would not see it.
        xcb_flush(connection_);
        XcbPtr<xcb_generic_event_t> queued(xcb_poll_for_queued_event(connection_));
        if (!queued) return;
        handleEvent(queued.get());
    }
}

void XClipboard::handleEvent(const void* raw) {
    const auto& event = *static_cast<const xcb_generic_event_t*>(raw);
    switch (eventType(event)) {
        case 0: {  // an error of one of our requests
            const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
            // A requestor's window that is gone: its transfers end.
            if (error.error_code == XCB_WINDOW) endTransfersOf(error.resource_id);
            break;
        }
        case XCB_SELECTION_REQUEST:
            handleRequest(reinterpret_cast<const xcb_selection_request_event_t&>(event));
            break;
        case XCB_SELECTION_CLEAR: {
            const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
            // A clear older than our latest put belongs to an ownership we have since renewed.
            if (owned_ && clear.selection == atoms_.clipboard && clear.owner == window_ &&
                !timeBefore(clear.time, ownTime_)) {
                owned_ = false;
                ownedBytes_.reset();
                if (lostHandler_) loop_.post([handler = lostHandler_] { handler(); });
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (p.state != XCB_PROPERTY_DELETE) break;
            for (size_t i = 0; i < transfers_.size(); ++i) {
                if (transfers_[i].requestor != p.window || transfers_[i].property != p.atom) continue;
                sendNextChunk(transfers_[i]);
                break;
            }
            std::erase_if(transfers_, [](const Transfer& t) { return !t.bytes; });
            break;
        }
        case XCB_DESTROY_NOTIFY:
            endTransfersOf(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
            break;
        default:
            break;
    }
}

void XClipboard::handleRequest(const xcb_selection_request_event_t& request) {
    // An obsolete requestor names no property: the reply then goes into the target's name.
    const uint32_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    bool answered = false;
    const bool ours = owned_ && request.owner == window_ && request.selection == atoms_.clipboard &&
                      (request.time == XCB_CURRENT_TIME || !timeBefore(request.time, ownTime_));
    if (ours) {
        if (request.target == atoms_.targets) {
            const uint32_t targets[] = {atoms_.targets, atoms_.timestamp, ownedType_};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 3,
                                targets);
            answered = true;
        } else if (request.target == atoms_.timestamp) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32,
                                1, &ownTime_);
            answered = true;
        } else if (request.target == ownedType_) {
            answered = answerData(request.requestor, property);
        }
        // MULTIPLE and any other target: refused below.
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? property : uint32_t{XCB_ATOM_NONE};
    // SendEvent copies 32 bytes, more than the notify event's record.
    char wire[32] = {};
    std::memcpy(wire, &notify, sizeof notify);
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
}

bool XClipboard::answerData(uint32_t requestor, uint32_t property) {
    const PasteboardBytesPtr& bytes = ownedBytes_;
    if (bytes->size() <= incrThreshold_) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, ownedType_, 8,
                            static_cast<uint32_t>(bytes->size()), bytes->view().data());
        return true;
    }
    // A new request into the same property replaces a transfer still under way there.
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    // Selected before the property changes, so that the requestor's first deletion is seen.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &mask);
    // The INCR value is a lower bound of the size; it holds 32 bits.
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(bytes->size(), UINT32_MAX));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &size);
    transfers_.push_back({requestor, property, ownedType_, bytes, 0, loop_.now()});
    if (!sweepTimer_ || !sweepTimer_->isValid())
        sweepTimer_ = loop_.scheduleTimer(1.0, true, [this](Timer&) { sweepTransfers(); });
    return true;
}

void XClipboard::sendNextChunk(Transfer& transfer) {
    const uint64_t left = transfer.bytes->size() - transfer.offset;
    const uint64_t length = std::min({left, kIncrChunkBytes, incrThreshold_});
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                        static_cast<uint32_t>(length), transfer.bytes->view().data() + transfer.offset);
    transfer.offset += length;
    transfer.lastActivity = loop_.now();
    // The empty chunk just sent ends the transfer.
    if (length == 0) {
        const uint32_t requestor = transfer.requestor;
        transfer.bytes.reset();
        const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                      [&](const Transfer& t) { return t.bytes && t.requestor == requestor; });
        if (!more) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }
}

void XClipboard::endTransfersOf(uint32_t window) {
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == window; });
}

void XClipboard::sweepTransfers() {
    const double now = loop_.now();
    std::erase_if(transfers_, [&](const Transfer& t) { return now - t.lastActivity > kTransferIdleSeconds; });
    if (transfers_.empty() && sweepTimer_) sweepTimer_->invalidate();
}

void XClipboard::connectionLost() {
    if (watch_) watch_->invalidate();
    if (sweepTimer_) sweepTimer_->invalidate();
    transfers_.clear();
    if (owned_) OrvoLog("Clipboard: the connection to the display %s broke", display_.c_str());
    owned_ = false;
    ownedBytes_.reset();
}

void XClipboard::startWorker(std::function<void(const std::atomic<bool>& stop)> work) {
    // Workers that have ended are joined here, so the list stays short.
    std::erase_if(workers_, [](Worker& w) {
        if (!w.done->load(std::memory_order_acquire)) return false;
        w.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([work = std::move(work), stop = stopWorkers_, done] {
                            work(*stop);
                            done->store(true, std::memory_order_release);
                        }),
                        done});
}

void XClipboard::requestTypes(TypesCallback done) {
    if (owned_) {
        postReply(loop_, std::move(done), PasteboardTypesReply{{}, {ownedTypeName_}});
        return;
    }
    startWorker([&loop = loop_, display = display_, done = std::move(done)](const std::atomic<bool>& stop) mutable {
        PasteboardTypesReply reply;
        SelectionReader reader(display, stop);
        reply.status = reader.connect();
        std::vector<std::string> targets;
        if (reply.status.ok()) reply.status = listTargets(reader, targets);
        if (reply.status.ok()) {
            for (std::string& name : targets)
                if (!isProtocolTarget(name)) reply.types.push_back(std::move(name));
        } else if (reply.status.error == PasteboardError::kNotOffered) {
            reply.status = {};  // no owner, or one that lists nothing: no types
        }
        postReply(loop, std::move(done), std::move(reply));
    });
}

void XClipboard::requestItems(const std::string& type, ItemsCallback done) {
    if (owned_) {
        postItemsReply(loop_, std::move(done), type == ownedTypeName_ ? ownedBytes_ : nullptr);
        return;
    }
    startWorker([&loop = loop_, display = display_, type, limit = maxReadBytes_, done = std::move(done)](
                    const std::atomic<bool>& stop) mutable {
        PasteboardItemsReply reply;
        SelectionReader reader(display, stop);
        reply.status = reader.connect();
        // Some owners (xclip among them) answer any target with what they hold: the type
        // counts as offered only when the owner's list names it, or when it keeps no list.
        if (reply.status.ok()) {
            std::vector<std::string> targets;
            const PasteboardStatus listed = listTargets(reader, targets);
            if (listed.ok() && std::find(targets.begin(), targets.end(), type) == targets.end()) {
                reply.status = PasteboardStatus::failure(PasteboardError::kNotOffered, "the clipboard offers no " + type);
            } else if (!listed.ok() && listed.error != PasteboardError::kNotOffered) {
                reply.status = listed;
            }
        }
        const int fd = reply.status.ok() ? openUnlinkedTempFile() : -1;
        if (reply.status.ok() && fd < 0)
            reply.status = PasteboardStatus::failure(PasteboardError::kUnavailable, "cannot make a temporary file");
        if (reply.status.ok()) {
            ReadSink sink(fd);
            reply.status = reader.read(type, sink, limit);
        }
        if (reply.status.ok()) {
            std::string error;
            PasteboardBytesPtr bytes = PasteboardBytes::mapDescriptor(fd, &error);
            if (bytes) {
                reply.items = splitIntoItems(bytes);
            } else {
                reply.status = PasteboardStatus::failure(PasteboardError::kUnavailable, error);
            }
        }
        if (fd >= 0) ::close(fd);
        postReply(loop, std::move(done), std::move(reply));
    });
}

std::unique_ptr<GeneralPasteboard> makeGeneralPasteboard(RunLoop& loop, const std::string& fallbackFolder) {
    std::string error;
    if (auto clipboard = XClipboard::open(loop, "", &error)) return clipboard;
    OrvoLog("Clipboard: %s; the general pasteboard is the folder %s", error.c_str(), fallbackFolder.c_str());
    return std::make_unique<FolderGeneralPasteboard>(loop, fallbackFolder);
}

}  // namespace orvo
