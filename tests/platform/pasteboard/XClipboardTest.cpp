// Tests of the desktop clipboard under a private Xvfb, with xclip as the other program: exports
// read back by xclip, imports from xclip, INCR both ways, a silent owner, a requestor that
// leaves in the middle of a transfer, lost ownership and the fallback without a display.
#include "platform/pasteboard/XClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pasteboard/FolderGeneralPasteboard.h"
#include "support/ChildProcess.h"
#include "support/PlatformTestSupport.h"
#include "support/XvfbServer.h"

namespace {

using orvo::GeneralPasteboard;
using orvo::kGeneralItemBytes;
using orvo::PasteboardBytes;
using orvo::PasteboardError;
using orvo::PasteboardItemsReply;
using orvo::PasteboardTypesReply;
using orvo::XClipboard;
using orvo::test::ChildProcess;
using SteadyClock = std::chrono::steady_clock;

// Starts a new X server for each fixture test, opens an XClipboard on it and turns one RunLoop by
// hand until a condition holds or a deadline passes. The clipboard serves other programs while
// that loop turns, so waits for xclip or for a reply go through runUntil; a blocking wait would
// stall both sides. Large data passes through files in a temporary folder. A second fixture adds a
// clipboard owner that does not answer, and the last test checks the folder board used when no
// display can be reached.
const std::string kWave(orvo::kAudioWaveType);
// Above Xvfb's largest request (16 MiB), so it goes by INCR.
constexpr uint64_t kLargeBytes = 21'000'000;

std::string pattern(uint64_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    // A xorshift generator: a fixed seed gives the same bytes on every run, and they do not repeat
    // in short blocks, so a lost or swapped chunk shows. The state must not start at 0, or it
    // would stay 0.
    uint32_t x = 2463534242u + seed;
    for (uint64_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x & 0xff);
    }
    return bytes;
}

std::string joined(const std::vector<orvo::GeneralPasteboardItem>& items) {
    std::string all;
    for (const auto& item : items) all.append(item.data());
    return all;
}

class XClipboardTest : public ::testing::Test {
protected:
    // The order matters: the server has to run before the clipboard can connect to its display. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        const std::string xvfb = ChildProcess::findOnPath("Xvfb");
        xclip_ = ChildProcess::findOnPath("xclip");
        ASSERT_FALSE(xvfb.empty()) << "Xvfb is missing (scripts/install-deps)";
        ASSERT_FALSE(xclip_.empty()) << "xclip is missing (scripts/install-deps)";
        ASSERT_TRUE(server_.start(xvfb));
        std::string error;
        clipboard_ = XClipboard::open(loop_, server_.display(), &error);
        ASSERT_TRUE(clipboard_) << error;
    }

    // Runs the loop until done() or the deadline; whether done() came true.
    template <typename Done>
    bool runUntil(Done done, double seconds = 30.0) {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        // The condition is checked before the deadline, so it is looked at at least once, even
        // with a very short time.
        while (!done()) {
            if (SteadyClock::now() > deadline) return false;
            loop_.runOnce(false);
            // Kept short because a transfer by INCR goes back and forth between the two programs
            // many times; a longer pause would add up over 21 MB.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::vector<std::string> xclipArgs(std::vector<std::string> args) const {
        std::vector<std::string> all = {"-display", server_.display(), "-selection", "clipboard"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // Starts xclip with its output into the file out (none: nowhere); its chatter on the error
    // stream goes nowhere.
    bool startXclip(ChildProcess& child, const std::vector<std::string>& args, const std::string& out = "/dev/null") {
        // Truncates, so the output of an earlier xclip does not stay in the file. O_CLOEXEC keeps
        // the descriptor itself out of the child, which gets only the streams mapped below.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const bool started =
            fd >= 0 && quiet >= 0 && child.start(xclip_, xclipArgs(args), {{fd, STDOUT_FILENO}, {quiet, STDERR_FILENO}});
        // Closed whether or not the start succeeded; a running child has its own copies.
        if (fd >= 0) ::close(fd);
        if (quiet >= 0) ::close(quiet);
        return started;
    }

    // Runs xclip to its end while the loop serves it; its output, none when it failed.
    std::optional<std::string> xclipOutput(const std::vector<std::string>& args) {
        ChildProcess child;
        const std::string out = dir_ / "xclip.out";
        if (!startXclip(child, args, out)) return std::nullopt;
        // Turns the loop while waiting, because xclip may be asking this very clipboard and would
        // not end without an answer.
        if (!runUntil([&] { return !child.running(); })) return std::nullopt;
        if (!child.succeeded()) return std::nullopt;
        // Read only after xclip has ended, so the file is complete.
        return orvo::test::readText(out);
    }

    // Starts xclip serving file as type in the foreground and waits until it offers it.
    bool xclipServe(ChildProcess& child, const std::string& file, const std::string& type) {
        // With -quiet xclip stays in the foreground, so child is the process that serves the
        // clipboard and stopping it ends the offer. Otherwise xclip would go on in a forked
        // process that child does not know.
        if (!startXclip(child, {"-t", type, "-i", file, "-quiet"})) return false;
        // Asked through another xclip while the loop runs: until xclip has taken the
        // clipboard, this object may still be the one that answers.
        return runUntil(
            [&] {
                // Each check runs an xclip to its end with a wait of its own of up to 30 seconds.
                // The 20 seconds below are looked at between checks, so a hanging check can make
                // the whole wait longer.
                const auto targets = xclipOutput({"-t", "TARGETS", "-o"});
                return targets && targets->find(type) != std::string::npos;
            },
            20.0);
    }

    PasteboardItemsReply readItems(GeneralPasteboard& board, const std::string& type) {
        std::optional<PasteboardItemsReply> reply;
        board.requestItems(type, [&](PasteboardItemsReply r) { reply = std::move(r); });
        // The default wait has to be longer than the clipboard's own read timeout, so that a
        // timeout arrives as a reply with its error.
        EXPECT_TRUE(runUntil([&] { return reply.has_value(); }));
        return reply.value_or(PasteboardItemsReply{});
    }

    PasteboardTypesReply readTypes(GeneralPasteboard& board) {
        std::optional<PasteboardTypesReply> reply;
        board.requestTypes([&](PasteboardTypesReply r) { reply = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return reply.has_value(); }));
        return reply.value_or(PasteboardTypesReply{});
    }

    std::string writeFile(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    orvo::RunLoop loop_;
    orvo::test::XvfbServer server_;
    orvo::test::TempDir dir_;
    std::string xclip_;
    // Declared last and so destroyed first, while the server and the loop it uses still exist.
    std::unique_ptr<XClipboard> clipboard_;
};

TEST_F(XClipboardTest, ExportIsReadByXclipByteForByte) {
    // No data at all, data that fits in one reply, and data that needs INCR.
    for (const uint64_t size : {uint64_t{0}, uint64_t{100'000}, kLargeBytes}) {
        SCOPED_TRACE(size);
        const std::string wave = pattern(size);
        const auto bytes = PasteboardBytes::mapFile(writeFile("export.wav", wave));
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(clipboard_->putData(kWave, bytes).ok());
        EXPECT_TRUE(clipboard_->ownsSelection());
        // The threshold is known only at run time. This check makes sure that the large size, and
        // only that one, takes the INCR path.
        EXPECT_EQ(size > clipboard_->incrThreshold(), size == kLargeBytes) << "the large case goes by INCR";
        const auto out = xclipOutput({"-t", kWave, "-o"});
        ASSERT_TRUE(out);
        // Compared with == inside EXPECT_TRUE, so that a failure does not print 21 MB; the sizes
        // are given instead.
        EXPECT_TRUE(*out == wave) << "xclip read " << out->size() << " bytes of " << wave.size();
        // xclip can end before the owner has noted the end of the transfer, so the count is given
        // time to reach 0.
        EXPECT_TRUE(runUntil([&] { return clipboard_->transfersInProgress() == 0; }, 5.0));
    }
}

TEST_F(XClipboardTest, TargetsListTheTypeAndMultipleIsRefused) {
    ASSERT_TRUE(clipboard_->putData(kWave, PasteboardBytes::fromString("RIFF")).ok());
    const auto targets = xclipOutput({"-t", "TARGETS", "-o"});
    ASSERT_TRUE(targets);
    for (const char* name : {"audio/x-wav", "TARGETS", "TIMESTAMP"}) EXPECT_NE(targets->find(name), std::string::npos) << name;
    EXPECT_EQ(targets->find("MULTIPLE"), std::string::npos);
    // xclip fails on a refused target; the owner answers on.
    EXPECT_FALSE(xclipOutput({"-t", "MULTIPLE", "-o"}));
    // Text was never put, so a request for it is refused in the same way as MULTIPLE.
    EXPECT_FALSE(xclipOutput({"-t", "UTF8_STRING", "-o"}));
    EXPECT_EQ(xclipOutput({"-t", kWave, "-o"}).value_or(""), "RIFF");
}

TEST_F(XClipboardTest, ImportFromXclipComesInFiveMebibyteItems) {
    struct Case {
        uint64_t size;
        std::vector<uint64_t> lengths;
    };
    // 21,000,000 bytes are four full items of 5 MiB (20,971,520 bytes) and a last one of 28,480.
    const Case cases[] = {
        {2 * kGeneralItemBytes, {kGeneralItemBytes, kGeneralItemBytes, 0}},
        {kLargeBytes, {kGeneralItemBytes, kGeneralItemBytes, kGeneralItemBytes, kGeneralItemBytes,
                       kLargeBytes - 4 * kGeneralItemBytes}},  // by INCR from xclip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string wave = pattern(c.size, 7);
        ChildProcess peer;
        ASSERT_TRUE(xclipServe(peer, writeFile("import.wav", wave), kWave));
        // If this object still owned the clipboard, the read below would return its own data and
        // test nothing of the import.
        EXPECT_FALSE(clipboard_->ownsSelection());
        const auto reply = readItems(*clipboard_, kWave);
        ASSERT_TRUE(reply.status.ok()) << reply.status.message;
        ASSERT_EQ(reply.items.size(), c.lengths.size());
        for (size_t i = 0; i < reply.items.size(); ++i) {
            EXPECT_EQ(reply.items[i].length, c.lengths[i]);
            EXPECT_EQ(reply.items[i].bytes, reply.items[0].bytes) << "all items view one file";
        }
        // Compared inside EXPECT_TRUE to keep the bytes out of the failure message.
        EXPECT_TRUE(joined(reply.items) == wave);
    }
}

TEST_F(XClipboardTest, DataAboveTheBoundIsRefused) {
    struct Case {
        uint64_t size;
        uint64_t limit;
    };
    // A plain reply announces its size at once; an INCR transfer passes the bound on the way.
    const Case cases[] = {{1'000'000, 999'999}, {kLargeBytes, 18'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ChildProcess peer;
        ASSERT_TRUE(xclipServe(peer, writeFile("big.wav", pattern(c.size)), kWave));
        clipboard_->setMaxReadBytes(c.limit);
        EXPECT_EQ(readItems(*clipboard_, kWave).status.error, PasteboardError::kTooLarge);
        // xclip stays with a transfer whose requestor left: a fresh one serves the next read.
        peer.stop();
        ChildProcess fresh;
        ASSERT_TRUE(xclipServe(fresh, dir_ / "big.wav", kWave));
        // The limit equals the size now, which must be accepted: only more than the limit is too
        // large.
        clipboard_->setMaxReadBytes(c.size);
        const auto reply = readItems(*clipboard_, kWave);
        ASSERT_TRUE(reply.status.ok()) << "exactly the bound is accepted: " << reply.status.message;
        // An item's bytes are the whole buffer it views, so the first item is enough to check the
        // full size.
        EXPECT_EQ(reply.items[0].bytes->size(), c.size);
    }
}

TEST_F(XClipboardTest, NoAudioOnOfferGivesNotOffered) {
    // First no owner at all, then text only.
    for (const bool textOwner : {false, true}) {
        SCOPED_TRACE(textOwner);
        ChildProcess peer;
        if (textOwner) {
            ASSERT_TRUE(xclipServe(peer, writeFile("text.txt", "just text"), "UTF8_STRING"));
        }
        const auto items = readItems(*clipboard_, kWave);
        // The same error for an empty clipboard and for one that holds only text.
        EXPECT_EQ(items.status.error, PasteboardError::kNotOffered);
        EXPECT_TRUE(items.items.empty());
        const auto types = readTypes(*clipboard_);
        // Asking for the types succeeds even without an owner and gives an empty list, unlike
        // asking for items.
        ASSERT_TRUE(types.status.ok()) << types.status.message;
        EXPECT_EQ(std::find(types.types.begin(), types.types.end(), kWave), types.types.end());
        // TARGETS belongs to the selection protocol and is not a type of data, so it is left out
        // although xclip offers it.
        EXPECT_EQ(std::find(types.types.begin(), types.types.end(), "TARGETS"), types.types.end());
        EXPECT_EQ(!types.types.empty(), textOwner);
    }
}

TEST_F(XClipboardTest, OwnDataIsReadWithoutTheServer) {
    // Three bytes more than one item, so two items are expected.
    const auto bytes = PasteboardBytes::fromString(pattern(kGeneralItemBytes + 3));
    ASSERT_TRUE(clipboard_->putData(kWave, bytes).ok());
    const auto reply = readItems(*clipboard_, kWave);
    ASSERT_TRUE(reply.status.ok());
    ASSERT_EQ(reply.items.size(), 2u);
    // Compares the pointers, not the contents.
    EXPECT_EQ(reply.items[0].bytes, bytes) << "the very bytes put, not a copy";
    EXPECT_EQ(readItems(*clipboard_, "text/plain").status.error, PasteboardError::kNotOffered);
    EXPECT_EQ(readTypes(*clipboard_).types, std::vector<std::string>{kWave});
}

TEST_F(XClipboardTest, ServesSeveralRequestorsAtOnce) {
    const std::string wave = pattern(kLargeBytes, 3);
    ASSERT_TRUE(clipboard_->putData(kWave, PasteboardBytes::fromString(wave)).ok());
    std::string error;
    // A second client on the same display and the same loop. It does not own the selection, so its
    // reads have to go through the X server to clipboard_.
    auto other = XClipboard::open(loop_, server_.display(), &error);
    ASSERT_TRUE(other) << error;

    // Sized before the requests, because each callback keeps a reference to its element; growing
    // the vector later would leave those dangling.
    std::vector<std::optional<PasteboardItemsReply>> replies(2);
    for (auto& reply : replies) other->requestItems(kWave, [&reply](PasteboardItemsReply r) { reply = std::move(r); });
    ChildProcess xclip;
    ASSERT_TRUE(startXclip(xclip, {"-t", kWave, "-o"}, dir_ / "concurrent.out"));
    // Two reads by the other client and one by xclip are open together, all served from the one
    // loop turned here.
    ASSERT_TRUE(runUntil([&] { return replies[0] && replies[1] && !xclip.running(); }));
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply->status.ok()) << reply->status.message;
        EXPECT_TRUE(joined(reply->items) == wave);
    }
    EXPECT_TRUE(xclip.succeeded());
    EXPECT_TRUE(orvo::test::readText(dir_ / "concurrent.out") == wave);
    EXPECT_TRUE(runUntil([&] { return clipboard_->transfersInProgress() == 0; }, 5.0));
}

TEST_F(XClipboardTest, RequestorLeavingInTheMiddleEndsItsTransfer) {
    ASSERT_TRUE(clipboard_->putData(kWave, PasteboardBytes::fromString(pattern(kLargeBytes))).ok());
    // A requestor of our own that asks, sees INCR and leaves without taking a chunk.
    std::atomic<int> stage{0};  // 1: saw INCR, 2: may leave, -1: failed
    // The requestor needs its own thread and connection, because the main thread has to go on
    // turning the loop that answers it. The display's name is copied into the lambda before the
    // thread starts.
    std::thread requestor([&, display = server_.display()] {
        int screen = 0;
        xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
        const xcb_window_t window = xcb_generate_id(c);
        // The window is never shown. It only gives the owner a place for the property with the
        // answer.
        xcb_create_window(c, 0, window, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        auto atom = [&](const char* name) {
            auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
            const xcb_atom_t a = r != nullptr ? r->atom : 0;
            // Replies from xcb are allocated with malloc and belong to the caller.
            std::free(r);
            return a;
        };
        const xcb_atom_t clipboard = atom("CLIPBOARD"), wav = atom("audio/x-wav"), prop = atom("TEST_PROP"),
                         incr = atom("INCR");
        xcb_convert_selection(c, window, clipboard, wav, prop, XCB_CURRENT_TIME);
        // xcb collects requests in a buffer; without the flush the owner might never be asked.
        xcb_flush(c);
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        bool notified = false;
        while (!notified && SteadyClock::now() < deadline) {
            if (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                // The top bit marks events sent by another client, as the owner's SelectionNotify
                // is, so it has to be masked off before comparing.
                notified = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                std::free(e);
            } else {
                // Waits at most 50 ms at a time, so the deadline is looked at even when no event
                // comes.
                pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&pfd, 1, 50);
            }
        }
        // Reads the type alone, with length 0 and without deleting the property. Deleting it would
        // tell the owner to send the first chunk, and the transfer would no longer be at its
        // start.
        auto* head = notified ? xcb_get_property_reply(c, xcb_get_property(c, 0, window, prop, 0, 0, 0), nullptr)
                              : nullptr;
        stage = head != nullptr && head->type == incr ? 1 : -1;
        std::free(head);
        while (stage == 1 && SteadyClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        xcb_disconnect(c);  // the window goes with the connection
    });
    // Waits longer than the 10 seconds the thread gives itself, so a failure there arrives as
    // stage -1.
    const bool sawIncr = runUntil([&] { return stage != 0; }, 15.0) && stage == 1;
    EXPECT_TRUE(sawIncr);
    // Checked before stage becomes 2, while the requestor still holds its connection and the
    // transfer must be open.
    EXPECT_EQ(clipboard_->transfersInProgress(), 1u);
    stage = 2;
    // The loop may rest during the join, since the requestor needs nothing more from the owner to
    // leave.
    requestor.join();
    EXPECT_TRUE(runUntil([&] { return clipboard_->transfersInProgress() == 0; }, 5.0));
    // The owner serves the next requestor whole.
    EXPECT_EQ(xclipOutput({"-t", kWave, "-o"}).value_or("").size(), kLargeBytes);
}

TEST_F(XClipboardTest, AnotherClientTakingTheClipboardEndsOwnership) {
    int lost = 0;
    clipboard_->setOwnershipLostHandler([&] { ++lost; });
    ASSERT_TRUE(clipboard_->putData(kWave, PasteboardBytes::fromString("RIFF")).ok());
    ASSERT_TRUE(clipboard_->ownsSelection());
    ChildProcess peer;
    ASSERT_TRUE(xclipServe(peer, writeFile("text.txt", "taken"), "UTF8_STRING"));
    // The loss arrives as an event through the loop, so it may need a few more turns.
    EXPECT_TRUE(runUntil([&] { return lost == 1; }, 5.0));
    EXPECT_FALSE(clipboard_->ownsSelection());
    // Reads now go to the new owner, which has no audio.
    EXPECT_EQ(readItems(*clipboard_, kWave).status.error, PasteboardError::kNotOffered);
    // A new put takes it back.
    ASSERT_TRUE(clipboard_->putData(kWave, PasteboardBytes::fromString("RIFF2")).ok());
    EXPECT_EQ(xclipOutput({"-t", kWave, "-o"}).value_or(""), "RIFF2");
    // Still 1: taking the clipboard back and serving a read from it are no losses.
    EXPECT_EQ(lost, 1);
}

class SilentOwnerTest : public XClipboardTest {
protected:
    void SetUp() override {
        XClipboardTest::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so this one has to stop
        // by itself.
        if (HasFatalFailure()) return;
        int fds[2];
        // The owner writes "ready" to its output once it is set up. Reading that through a pipe
        // keeps the tests from asking before the selection is taken.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ASSERT_TRUE(owner_.start(ORVO_SILENT_OWNER, {server_.display()}, {{fds[1], STDOUT_FILENO}}));
        ::close(fds[1]);
        std::string said;
        pollfd pfd{fds[0], POLLIN, 0};
        // The parent's write end is closed by now, so an owner that dies early ends the loop with
        // a read of 0 and not with the full wait. The 10 seconds apply to each wait for output.
        while (said.find("ready") == std::string::npos && ::poll(&pfd, 1, 10'000) > 0) {
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            // The word may arrive in pieces, so the search runs over all that was read so far.
            said.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        ASSERT_NE(said.find("ready"), std::string::npos) << "the silent owner did not start";
    }

    // A member of the derived class, so it is destroyed before the X server in the base.
    ChildProcess owner_;
};

TEST_F(SilentOwnerTest, ReadersTimeOutWhileTheLoopRuns) {
    int ticks = 0;
    // Repeats every 0.1 seconds and counts how often the loop gets to run it. The 30 ticks asked
    // for below are about 3 seconds of a loop that does not block.
    auto timer = loop_.scheduleTimer(0.1, true, [&](orvo::Timer&) { ++ticks; });
    std::optional<PasteboardItemsReply> items;
    std::optional<PasteboardTypesReply> types;
    const auto start = SteadyClock::now();
    // Both requests are open at the same time. With a timeout above 3 seconds, two waits one after
    // the other would break the upper bound below.
    clipboard_->requestItems(kWave, [&](PasteboardItemsReply r) { items = std::move(r); });
    clipboard_->requestTypes([&](PasteboardTypesReply r) { types = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return items && types; }, 15.0));
    const double waited = std::chrono::duration<double>(SteadyClock::now() - start).count();
    timer->invalidate();
    EXPECT_EQ(items->status.error, PasteboardError::kTimeout);
    EXPECT_EQ(types->status.error, PasteboardError::kTimeout);
    // Leaves 0.2 seconds for differences between the clocks; a reply much earlier would not be a
    // timeout.
    EXPECT_GE(waited, XClipboard::kReadTimeoutSeconds - 0.2);
    EXPECT_LE(waited, XClipboard::kReadTimeoutSeconds + 3.0);
    EXPECT_GE(ticks, 30) << "the main loop went on while the readers waited";
}

TEST_F(SilentOwnerTest, ClosingStopsAWaitingReader) {
    std::optional<PasteboardItemsReply> items;
    clipboard_->requestItems(kWave, [&](PasteboardItemsReply r) { items = std::move(r); });
    // The condition never holds, so this only turns the loop for 0.2 seconds and gives the reader
    // time to start waiting. The result is false by design and not looked at.
    runUntil([] { return false; }, 0.2);
    const auto start = SteadyClock::now();
    // Destroys the clipboard with the read still open. It must stop the reader and not sit out the
    // read timeout, which the limit of 1 second checks.
    clipboard_.reset();
    EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - start).count(), 1.0);
    // The reply is delivered by loop_, which outlives the clipboard, so the loop has to turn once
    // more after the reset.
    ASSERT_TRUE(runUntil([&] { return items.has_value(); }, 2.0)) << "the reply still comes, once";
    EXPECT_EQ(items->status.error, PasteboardError::kUnavailable);
}

TEST(GeneralPasteboardFactory, WithoutADisplayTheFolderServes) {
    // The cast gives both entries the same type, which the list needs. The second case sets a
    // display that no server is expected to answer.
    for (const char* display : {static_cast<const char*>(nullptr), ":98765"}) {
        SCOPED_TRACE(display != nullptr ? display : "unset");
        orvo::test::ScopedEnv env;
        // Set before the factory runs, because the choice of the board depends on it.
        env.set("DISPLAY", display != nullptr ? std::optional<std::string>(display) : std::nullopt);
        orvo::test::TempDir dir;
        orvo::RunLoop loop;
        auto board = orvo::makeGeneralPasteboard(loop, dir / "general");
        // The folder board is recognised by its type, since both kinds come back behind the same
        // interface.
        ASSERT_NE(dynamic_cast<orvo::FolderGeneralPasteboard*>(board.get()), nullptr);
        const std::string wave = pattern(1000);
        ASSERT_TRUE(board->putData(kWave, PasteboardBytes::fromString(wave)).ok());
        std::optional<PasteboardItemsReply> reply;
        board->requestItems(kWave, [&](PasteboardItemsReply r) { reply = std::move(r); });
        // Running what is due once is enough: the folder board's reply needs no other program and
        // no waiting.
        loop.runDue();
        ASSERT_TRUE(reply);
        EXPECT_EQ(joined(reply->items), wave);
    }
}

}  // namespace
