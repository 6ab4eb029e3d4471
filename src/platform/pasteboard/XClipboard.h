// The general pasteboard on the X11 desktop clipboard (the CLIPBOARD selection, over xcb).
//
// How it works. The owner side runs on the main thread: a connection of its own, watched by the
// RunLoop, and an unmapped input-only window that owns CLIPBOARD after a put. It answers
// requests for TARGETS, TIMESTAMP and the type put; MULTIPLE and everything else are refused
// (SelectionNotify with no property). Data larger than the server's largest request goes by
// INCR: the property first holds the size, and each deletion of the property by the requestor
// brings the next chunk, for any number of requestors at once; a requestor that goes away or
// stays silent for kTransferIdleSeconds is dropped. The owner never waits on another client:
// its only waits are on the X server itself (the put's timestamp and ownership check).
// SelectionClear (another client took the clipboard) drops ownership; transfers under way
// finish from the bytes they hold.
//
// The reader side runs one worker thread per request, each with its own connection and window:
// it converts CLIPBOARD to the type wanted, takes the reply property whole or by INCR into an
// unlinked temporary file, maps that file and posts the reply to the main thread. Each step
// waits at most kReadTimeoutSeconds for the owner (a silent owner gives kTimeout, never a hang)
// and the data is bounded by kMaxPasteboardReadBytes. While this object owns the clipboard, a
// read is answered from the bytes put, without the X server.
//
// Threads: the public functions on the main thread of loop, which must outlive this object.
// Destruction stops the readers (each reports kUnavailable) and joins them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/pasteboard/GeneralPasteboard.h"

struct xcb_connection_t;
struct xcb_selection_request_event_t;

namespace orvo {

class XClipboard final : public GeneralPasteboard {
public:
    // How long a reader waits for each answer of the owner (the whole reply, or one INCR chunk).
    static constexpr double kReadTimeoutSeconds = 5.0;
    // How long an INCR transfer may wait for its requestor before the owner drops it.
    static constexpr double kTransferIdleSeconds = 10.0;
    // The largest chunk of an INCR transfer: a few round trips per 10 MiB, small requests.
    static constexpr uint64_t kIncrChunkBytes = uint64_t{1} << 20;

    // Connects to display (empty: $DISPLAY). Null, with *error set when given, when there is no
    // display or the connection fails.
    static std::unique_ptr<XClipboard> open(RunLoop& loop, const std::string& display = "",
                                            std::string* error = nullptr);
    ~XClipboard() override;

    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    // Takes CLIPBOARD with bytes as the data of type. Fails (kUnavailable) when the
    // connection is broken, the type is empty, or the server gave the clipboard to another
    // client at the same moment.
    PasteboardStatus putData(const std::string& type, PasteboardBytesPtr bytes) override;
    // The types on offer, without the protocol's own targets (TARGETS, TIMESTAMP, MULTIPLE,
    // SAVE_TARGETS). No owner gives an empty list; a silent owner kTimeout.
    void requestTypes(TypesCallback done) override;
    // The data of type: kNotOffered when there is no owner or the owner refuses the type.
    void requestItems(const std::string& type, ItemsCallback done) override;

    // Whether this object owns CLIPBOARD now (as far as the events read so far tell).
    bool ownsSelection() const { return owned_; }
    // Runs on the main thread when another client takes the clipboard from us.
    void setOwnershipLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }
    // INCR transfers being served now.
    size_t transfersInProgress() const { return transfers_.size(); }
    // The most a read accepts (kMaxPasteboardReadBytes unless lowered, for tests); larger data
    // gives kTooLarge. Reads asked later use the new bound.
    void setMaxReadBytes(uint64_t bytes) { maxReadBytes_ = bytes; }
    // The size above which the owner sends by INCR: the server's largest request, less room
    // for the request's header.
    uint64_t incrThreshold() const { return incrThreshold_; }

private:
    struct Atoms {
        uint32_t clipboard = 0, targets = 0, timestamp = 0, incr = 0, stamp = 0;
    };
    // One INCR transfer: the next chunk goes when the requestor deletes the property.
    struct Transfer {
        uint32_t requestor = 0;
        uint32_t property = 0;
        uint32_t type = 0;
        PasteboardBytesPtr bytes;
        uint64_t offset = 0;
        double lastActivity = 0.0;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    XClipboard(RunLoop& loop, xcb_connection_t* connection, std::string display);
    bool setUp(int screenNumber, std::string* error);
    uint32_t internAtom(const std::string& name);

    void readEvents();
    void handleEvent(const void* event);  // an xcb_generic_event_t
    void handleRequest(const xcb_selection_request_event_t& request);
    bool answerData(uint32_t requestor, uint32_t property);
    void sendNextChunk(Transfer& transfer);
    void endTransfersOf(uint32_t window);
    void sweepTransfers();
    void connectionLost();
    void startWorker(std::function<void(const std::atomic<bool>& stop)> work);

    RunLoop& loop_;
    xcb_connection_t* connection_ = nullptr;
    std::string display_;
    uint32_t window_ = 0;
    Atoms atoms_;
    std::map<std::string, uint32_t> atomCache_;  // atoms interned so far, by name
    uint64_t incrThreshold_ = 0;
    DescriptorWatchPtr watch_;
    TimerPtr sweepTimer_;

    bool owned_ = false;
    uint32_t ownTime_ = 0;      // server time at which we took the clipboard
    uint32_t ownedType_ = 0;    // the atom of the type put
    std::string ownedTypeName_;
    PasteboardBytesPtr ownedBytes_;
    std::function<void()> lostHandler_;

    std::vector<Transfer> transfers_;
    uint64_t maxReadBytes_ = kMaxPasteboardReadBytes;

    std::shared_ptr<std::atomic<bool>> stopWorkers_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<Worker> workers_;
};

// The general pasteboard for this session: the desktop clipboard when a display answers
// (DISPLAY set and the connection made), else a FolderGeneralPasteboard in fallbackFolder
// (the program passes a folder under its private folder). Main thread of loop.
std::unique_ptr<GeneralPasteboard> makeGeneralPasteboard(RunLoop& loop, const std::string& fallbackFolder);

}  // namespace orvo
