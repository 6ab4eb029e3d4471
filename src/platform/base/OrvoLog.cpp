// The log: a bounded lock-free queue of lines, drained by one writer thread to stderr and log.txt,
// which folds repeated lines and rotates the file at its size limit.
#include "platform/base/OrvoLog.h"

#include "platform/base/BoundedQueue.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace orvo {
namespace {

constexpr uint64_t kSlotCount = kOrvoLogQueueSlots;
static_assert(kSlotCount > 0 && (kSlotCount & (kSlotCount - 1)) == 0, "the slot count is a power of two");
static_assert(kOrvoLogMaxMessageBytes > 0 && kOrvoLogMaxMessageBytes <= UINT16_MAX);

// The largest log file OrvoGetLogFromFile reads; ICU's break iterator indexes with int32_t.
constexpr int64_t kMaxLogReadBytes = int64_t{256} << 20;
// How long the writer waits for a producer that has claimed a slot but not yet filled it.
constexpr auto kClaimedSlotPause = std::chrono::microseconds(50);
// "YYYY-MM-DD HH:MM:SS +ZZZZ: " with room for out-of-range years.
constexpr size_t kDatePrefixBytes = 48;
static_assert(kOrvoLogMaxFileBytes > static_cast<int64_t>(kDatePrefixBytes + kOrvoLogMaxMessageBytes + 1),
              "a log file holds at least one entry");

struct LogLine {
    int64_t seconds = 0;  // CLOCK_REALTIME when the line was logged
    uint16_t length = 0;
    char text[kOrvoLogMaxMessageBytes] = {};
};

// Lines wait here for the writer; the ring is ready before any constructor runs.
using LineQueue = BoundedQueue<LogLine, kSlotCount>;

void writeAll(int fd, const char* data, size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Whether lines go to stderr besides the log file; see OrvoLogSetConsole.
std::atomic<bool> gConsole{true};

// One line to stderr: the message and an LF, in one write.
void writeConsoleLine(const char* text, size_t length) noexcept {
    if (!gConsole.load(std::memory_order_relaxed)) return;
    char buf[kOrvoLogMaxMessageBytes + 1];
    length = std::min(length, static_cast<size_t>(kOrvoLogMaxMessageBytes));
    std::memcpy(buf, text, length);
    buf[length] = '\n';
    writeAll(STDERR_FILENO, buf, length + 1);
}

// "YYYY-MM-DD HH:MM:SS +ZZZZ" in local time, built from numbers so no locale is involved.
size_t formatDate(int64_t seconds, char* out, size_t size) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    if (::localtime_r(&t, &local) == nullptr) return 0;
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    const int n = std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                offsetMinutes < 0 ? '-' : '+', absMinutes / 60, absMinutes % 60);
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
}

enum class WriterState : uint8_t {
    kIdle,      // no writer yet: the next line starts one
    kStarting,  // one logging thread is creating the writer
    kRunning,
    kFinished,  // shut down for good: lines go straight to stderr
};

class Log {
public:
    constexpr Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log() { stopWriter(WriterState::kFinished); }

    // Real-time safe apart from the very first call, which creates the writer thread.
    void push(const char* text, uint16_t length) noexcept {
        const WriterState state = state_.load(std::memory_order_acquire);
        if (state == WriterState::kFinished) {
            writeConsoleLine(text, length);
            return;
        }
        if (state == WriterState::kIdle) startWriter();
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (!queue_.pushWith([&](LogLine& slot) {
                slot.seconds = now.tv_sec;
                slot.length = length;
                std::memcpy(slot.text, text, length);
            })) dropped_.fetch_add(1, std::memory_order_relaxed);
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();  // a futex wake only when the writer sleeps
    }

    void flush() {
        std::lock_guard lifecycle(lifecycleMutex_);
        if (waitWhileStarting() != WriterState::kRunning) return;
        const uint64_t ticket = flushRequested_.fetch_add(1, std::memory_order_acq_rel) + 1;
        wake_.fetch_add(1, std::memory_order_release);
        wake_.notify_one();
        for (uint64_t done = flushDone_.load(std::memory_order_acquire); done < ticket;
             done = flushDone_.load(std::memory_order_acquire)) {
            flushDone_.wait(done, std::memory_order_acquire);
        }
    }

    std::optional<std::string> readFile() {
        flush();
        std::lock_guard file(fileMutex_);  // keeps the writer from appending while the file is read
        if (!fileOpened_) return std::nullopt;
        return readWholeFile(filePath_, kMaxLogReadBytes);
    }

    void stopWriter(WriterState next) {
        std::lock_guard lifecycle(lifecycleMutex_);
        if (waitWhileStarting() == WriterState::kRunning) {
            stopRequested_.store(true, std::memory_order_release);
            wake_.fetch_add(1, std::memory_order_release);
            wake_.notify_one();
            thread_->join();
            thread_.reset();
            stopRequested_.store(false, std::memory_order_relaxed);
        }
        // No writer runs now; this thread writes what came in during its last round.
        if (next == WriterState::kFinished) state_.store(WriterState::kFinished, std::memory_order_release);
        drainThrough(queue_.pushPosition());
        reportDrops();
        reportRepeats();
        std::lock_guard file(fileMutex_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (next == WriterState::kIdle) {
            fileOpened_ = false;
            filePath_.clear();
            fileBytes_ = 0;
            hasPrevious_ = false;
            dropped_.store(0, std::memory_order_relaxed);
            state_.store(WriterState::kIdle, std::memory_order_release);
        }
    }

private:
    void startWriter() noexcept {
        WriterState expected = WriterState::kIdle;
        if (!state_.compare_exchange_strong(expected, WriterState::kStarting, std::memory_order_acq_rel)) return;
        try {
            thread_.emplace([this] { run(); });
            state_.store(WriterState::kRunning, std::memory_order_release);
        } catch (...) {  // no thread to be had: the lines wait in the queue, the next call tries again
            state_.store(WriterState::kIdle, std::memory_order_release);
        }
    }

    WriterState waitWhileStarting() const {
        WriterState state = state_.load(std::memory_order_acquire);
        for (; state == WriterState::kStarting; state = state_.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        return state;
    }

    void run() {
        ::tzset();
        for (;;) {
            // Read the wake count first: a line pushed after this makes the wait below return at once.
            const uint32_t seen = wake_.load(std::memory_order_acquire);
            const uint64_t flushTicket = flushRequested_.load(std::memory_order_acquire);
            const bool stopping = stopRequested_.load(std::memory_order_acquire);
            drainThrough(queue_.pushPosition());
            reportDrops();
            if (flushTicket != flushDone_.load(std::memory_order_relaxed)) {
                reportRepeats();
                flushDone_.store(flushTicket, std::memory_order_release);
                flushDone_.notify_all();
            }
            if (stopping) return;
            wake_.wait(seen, std::memory_order_acquire);
        }
    }

    // Writes every line up to queue position target, waiting for producers still filling theirs.
    void drainThrough(uint64_t target) {
        while (queue_.popPosition() < target) {
            if (queue_.popWith([this](const LogLine& slot) {
                    line_.seconds = slot.seconds;
                    line_.length = slot.length;
                    std::memcpy(line_.text, slot.text, slot.length);
                })) {
                emit(line_.seconds, line_.text, line_.length);
            } else {
                std::this_thread::sleep_for(kClaimedSlotPause);
            }
        }
    }

    void reportDrops() {
        const uint64_t dropped = dropped_.exchange(0, std::memory_order_relaxed);
        if (dropped == 0) return;
        char text[64];
        const int n = std::snprintf(text, sizeof text, "OrvoLog: %llu lines dropped",
                                    static_cast<unsigned long long>(dropped));
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        emit(now.tv_sec, text, static_cast<size_t>(n));
    }

    // Writes a line unless it equals the one before; then it is only counted.
    void emit(int64_t seconds, const char* text, size_t length) {
        if (hasPrevious_ && length == previous_.length && std::memcmp(text, previous_.text, length) == 0) {
            if (repeats_++ == 0) firstRepeatSeconds_ = seconds;
            lastRepeatSeconds_ = seconds;
            if (seconds - firstRepeatSeconds_ >= kOrvoLogRepeatReportSeconds) reportRepeats();
            return;
        }
        reportRepeats();
        writeLine(seconds, text, length);
        previous_.length = static_cast<uint16_t>(length);
        std::memcpy(previous_.text, text, length);
        hasPrevious_ = true;
    }

    // Writes the count of repeats of the previous line, if any, dated at the last of them.
    void reportRepeats() {
        if (repeats_ == 0) return;
        const uint64_t repeats = repeats_;
        repeats_ = 0;
        if (repeats == 1) {
            writeLine(lastRepeatSeconds_, previous_.text, previous_.length);
            return;
        }
        char text[64];
        const int n = std::snprintf(text, sizeof text, "last message repeated %llu times",
                                    static_cast<unsigned long long>(repeats));
        writeLine(lastRepeatSeconds_, text, static_cast<size_t>(n));
    }

    void writeLine(int64_t seconds, const char* text, size_t length) {
        writeConsoleLine(text, length);
        std::lock_guard file(fileMutex_);
        openFileIfNeeded();
        if (fd_ < 0) return;
        char entry[kDatePrefixBytes + kOrvoLogMaxMessageBytes + 1];
        size_t size = formatDate(seconds, entry, kDatePrefixBytes - 2);
        entry[size++] = ':';
        entry[size++] = ' ';
        std::memcpy(entry + size, text, length);
        size += length;
        entry[size++] = '\n';
        if (fileBytes_ > 0 && fileBytes_ + static_cast<int64_t>(size) > kOrvoLogMaxFileBytes) rotateFile();
        if (fd_ < 0) return;
        writeAll(fd_, entry, size);
        fileBytes_ += static_cast<int64_t>(size);
    }

    // Called with fileMutex_ held and the file open: log.txt becomes log.txt.1 and a new log.txt
    // is opened. Where the rename fails the file is emptied instead, so the bound holds.
    void rotateFile() {
        const std::string older = filePath_ + ".1";
        if (::rename(filePath_.c_str(), older.c_str()) == 0) {
            ::close(fd_);
            fd_ = -1;
            openFileIfNeeded();
        } else if (::ftruncate(fd_, 0) == 0) {
            fileBytes_ = 0;
        }
    }

    // Called with fileMutex_ held. On failure the next line tries again.
    void openFileIfNeeded() {
        if (fd_ >= 0) return;
        const std::string dir = logDir();
        const std::string path = dir + "/log.txt";
        makeDirs(dir);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (created >= 0) {
                ::close(created);
            } else {
                constexpr std::string_view kMessage = "Cannot create log file!";
                writeConsoleLine(kMessage.data(), kMessage.size());
            }
        }
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) {
            constexpr std::string_view kMessage = "Cannot open log file!";
            writeConsoleLine(kMessage.data(), kMessage.size());
            return;
        }
        // An earlier run's file counts towards the limit; one already past it is rotated by the next line.
        fileBytes_ = ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        filePath_ = path;
        fileOpened_ = true;
    }

    LineQueue queue_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint32_t> wake_{0};
    std::atomic<uint64_t> flushRequested_{0};
    std::atomic<uint64_t> flushDone_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<WriterState> state_{WriterState::kIdle};

    // Serialises flush, shutdown and reset; the logging path never takes it.
    std::mutex lifecycleMutex_;
    std::optional<std::thread> thread_;

    // The drain buffer and the fold of repeated lines; used by the writer, or after it stopped by
    // the thread that stopped it.
    LogLine line_;
    LogLine previous_;  // the last line written, its date unused
    bool hasPrevious_ = false;
    uint64_t repeats_ = 0;  // lines equal to previous_ since it was written or last counted
    int64_t firstRepeatSeconds_ = 0;
    int64_t lastRepeatSeconds_ = 0;

    // The file, written by the writer and read by OrvoGetLogFromFile.
    std::mutex fileMutex_;
    int fd_ = -1;
    int64_t fileBytes_ = 0;  // log.txt's length as this process has written it
    std::string filePath_;
    bool fileOpened_ = false;
};

// Constant-initialised where the compiler can (g++ does), so lines logged during other files'
// static initialisation are kept; its destructor writes out the queue and joins the writer at exit.
Log gLog;

}  // namespace

std::string lastSentences(std::string_view text, int n) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) sentences->setText(utext, status);
    if (U_FAILURE(status)) {  // no ICU data: nothing to split by
        utext_close(utext);
        return std::string(text);
    }
    // With UTF-8 text the boundaries are byte offsets; the first one is 0, the last the end.
    std::vector<int32_t> boundaries;
    for (int32_t b = sentences->first(); b != icu::BreakIterator::DONE; b = sentences->next()) {
        boundaries.push_back(b);
    }
    sentences.reset();
    utext_close(utext);
    const int64_t count = static_cast<int64_t>(boundaries.size()) - 1;
    const int64_t keep = n < 0 ? 0 : n;
    if (count <= keep) return std::string(text);
    const size_t start = static_cast<size_t>(boundaries[static_cast<size_t>(count - keep)]);
    return std::string(text.substr(std::min(start, text.size())));
}

}  // namespace orvo

void OrvoLog(const char* format, ...) {
    // One byte more than is kept, to see whether the cut falls inside a UTF-8 character.
    char buf[kOrvoLogMaxMessageBytes + 2];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (written < 0) return;
    size_t length = static_cast<size_t>(written);
    if (length > static_cast<size_t>(kOrvoLogMaxMessageBytes)) {
        length = kOrvoLogMaxMessageBytes;
        while (length > 0 && (static_cast<unsigned char>(buf[length]) & 0xC0) == 0x80) --length;
    }
    orvo::gLog.push(buf, static_cast<uint16_t>(length));
}

void OrvoLogFlush() { orvo::gLog.flush(); }

void OrvoLogSetConsole(bool on) { orvo::gConsole.store(on, std::memory_order_relaxed); }

std::optional<std::string> OrvoGetLogFromFile(int n) {
    auto text = orvo::gLog.readFile();
    if (!text) return std::nullopt;
    return orvo::lastSentences(*text, n);
}

void OrvoLogShutdown() { orvo::gLog.stopWriter(orvo::WriterState::kFinished); }

void OrvoLogResetForTests() {
    orvo::gLog.stopWriter(orvo::WriterState::kIdle);
    orvo::gConsole.store(true, std::memory_order_relaxed);
}
