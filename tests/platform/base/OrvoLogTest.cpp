// Tests of the log: entry format, the file's life cycle, concurrency, overruns, folded repeats,
// the size limit and reading it back.
#include "platform/base/OrvoLog.h"

#include "support/PlatformTestSupport.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"

#include <atomic>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Whole seconds of the clock the log reads: time(2) may come from a coarser clock that lags it
// by a tick across a second's edge.
int64_t realtimeSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

using orvo::test::ScopedEnv;
using orvo::test::TempDir;

constexpr int64_t kMaxTestFileBytes = int64_t{64} << 20;
// "YYYY-MM-DD HH:MM:SS +ZZZZ: "
constexpr std::string_view kDateLayout = "dddd-dd-dd dd:dd:dd sdddd: ";

// A log line taken apart. The offset is already applied to utcSeconds, so entries compare directly
// with realtimeSeconds whatever the zone.
struct Entry {
    int64_t utcSeconds = 0;  // the date read back as a UTC time
    std::string offset;      // "+0530"
    std::string message;
};

// Matches the fixed-width date against kDateLayout, where d stands for a digit, s for a sign and
// other characters for themselves, then reads the numbers at their fixed positions. Gives nothing
// for a line that is too short or breaks the layout; an empty message is accepted.
std::optional<Entry> parseEntry(const std::string& line) {
    if (line.size() < kDateLayout.size()) return std::nullopt;
    for (size_t i = 0; i < kDateLayout.size(); ++i) {
        const char want = kDateLayout[i];
        const char got = line[i];
        const bool ok = want == 'd' ? std::isdigit(static_cast<unsigned char>(got)) != 0
                        : want == 's' ? got == '+' || got == '-'
                                      : got == want;
        if (!ok) return std::nullopt;
    }
    // stoi cannot throw here, because the loop above has shown these positions to hold digits.
    const auto number = [&line](size_t at, size_t size) { return std::stoi(line.substr(at, size)); };
    tm fields{};
    fields.tm_year = number(0, 4) - 1900;
    fields.tm_mon = number(5, 2) - 1;
    fields.tm_mday = number(8, 2);
    fields.tm_hour = number(11, 2);
    fields.tm_min = number(14, 2);
    fields.tm_sec = number(17, 2);
    // Position 20 is the sign, followed by hours and minutes: "+0530" gives 5 * 60 + 30 = 330.
    const int offsetMinutes = (line[20] == '-' ? -1 : 1) * (number(21, 2) * 60 + number(23, 2));
    // timegm takes the local fields as if they were UTC, and subtracting the offset then gives the
    // true second: 12:00:00 +0530 becomes 06:30:00 UTC. mktime would apply TZ instead of the
    // offset in the line.
    return Entry{static_cast<int64_t>(::timegm(&fields)) - offsetMinutes * 60, line.substr(20, 5),
                 line.substr(kDateLayout.size())};
}

// The entries of a log whose messages hold no line breaks.
std::vector<Entry> parseEntries(const std::string& text) {
    std::vector<Entry> entries;
    size_t start = 0;
    while (start < text.size()) {
        const size_t eol = text.find('\n', start);
        if (eol == std::string::npos) {
            ADD_FAILURE() << "the log does not end with a line break";
            break;
        }
        const std::string line = text.substr(start, eol - start);
        if (auto entry = parseEntry(line)) {
            entries.push_back(std::move(*entry));
        } else {
            ADD_FAILURE() << "not a log entry: " << line;
        }
        start = eol + 1;
    }
    return entries;
}

// Unlike parseEntries, takes lines of any form and drops text after the last line break without a
// failure, so it serves the console capture as well as the log.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t eol = text.find('\n'); eol != std::string::npos; eol = text.find('\n', start)) {
        lines.push_back(text.substr(start, eol - start));
        start = eol + 1;
    }
    return lines;
}

// Each test starts from a log as in a new process, with ORVO_HOME in a fresh folder, a fixed time
// zone, and stderr captured in a file.
class OrvoLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrvoLogResetForTests();
        env_.set("ORVO_HOME", home_.path());
        env_.set("TZ", "XST-5:30");  // a POSIX zone, five and a half hours east; needs no zone database
        ::tzset();
        consolePath_ = scratch_ / "console.txt";
        // Keeps the real stderr open under another number, so that TearDown can put it back.
        savedStderr_ = ::dup(STDERR_FILENO);
        // dup2 below makes descriptor 2 refer to this file on its own, so console itself can be
        // closed at once.
        const int console = ::open(consolePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(console, 0);
        ::dup2(console, STDERR_FILENO);
        ::close(console);
    }

    void TearDown() override {
        OrvoLogResetForTests();  // the writer finishes before its folder and stderr go away
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        // Printed only now, when the log is reset and stderr restored; the capture file is removed
        // with scratch_ and could not be looked at later.
        if (HasFailure()) std::cout << "captured stderr:\n" << readFile(consolePath_);
    }

    // A file that cannot be read gives an empty string, the same as an empty file; tests that need
    // the difference check that the file exists.
    static std::string readFile(const std::string& path) {
        return orvo::readWholeFile(path, kMaxTestFileBytes).value_or("");
    }
    std::string logPath() const { return home_ / "library/SoundLoomPrivate/log.txt"; }
    // The flush matters: a writer thread takes lines from a queue, so the file may lag behind the
    // last OrvoLog call. Tests of what happens without a flush call readFile directly.
    std::string logText() {
        OrvoLogFlush();
        return readFile(logPath());
    }
    std::string consoleText() {
        OrvoLogFlush();
        return readFile(consolePath_);
    }
    // Checks the format on the way, since parseEntries fails the test for a line that is no entry.
    // A message with a line break in it can therefore not be read through here.
    std::vector<std::string> loggedMessages() {
        std::vector<std::string> messages;
        for (Entry& entry : parseEntries(logText())) messages.push_back(std::move(entry.message));
        return messages;
    }

    TempDir home_;
    TempDir scratch_;
    ScopedEnv env_;
    std::string consolePath_;
    int savedStderr_ = -1;
};

TEST_F(OrvoLogTest, NothingToReadBeforeTheFileIsOpened) {
    // Asking for the tail of a log not yet opened gives nothing and must not create the file
    // either.
    EXPECT_EQ(OrvoGetLogFromFile(5), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(logPath()));
}

TEST_F(OrvoLogTest, EntryIsLocalDateColonMessageAndTheConsoleGetsTheMessage) {
    // The entry's time must lie between two clock readings taken around the calls. Both ends are
    // inclusive, because entries carry whole seconds.
    const int64_t before = realtimeSeconds();
    OrvoLog("hello %d from %s", 42, "the test");
    OrvoLog("two\nlines");
    const std::string text = logText();
    const int64_t after = realtimeSeconds();

    ASSERT_TRUE(std::filesystem::exists(logPath())) << "created with its folders under ORVO_HOME";
    const size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    const auto first = parseEntry(text.substr(0, firstEnd));
    ASSERT_TRUE(first.has_value()) << text;
    EXPECT_EQ(first->message, "hello 42 from the test");
    EXPECT_EQ(first->offset, "+0530");
    EXPECT_GE(first->utcSeconds, before);
    EXPECT_LE(first->utcSeconds, after);

    const std::string second = text.substr(firstEnd + 1);
    // parseEntry looks for a date only at the front, so it accepts this text although the message
    // runs over two lines.
    ASSERT_TRUE(parseEntry(second).has_value()) << second;
    EXPECT_EQ(second.substr(kDateLayout.size()), "two\nlines\n") << "one entry, the break kept, one LF added";

    EXPECT_EQ(consoleText(), "hello 42 from the test\ntwo\nlines\n");
}

TEST_F(OrvoLogTest, AppendsToAnExistingLogFile) {
    ASSERT_TRUE(orvo::makeDirs(orvo::logDir()));
    std::ofstream(logPath()) << "an entry of an earlier run\n";
    OrvoLog("this run");
    const std::vector<std::string> lines = splitLines(logText());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "an entry of an earlier run");
    const auto entry = parseEntry(lines[1]);
    ASSERT_TRUE(entry.has_value()) << lines[1];
    EXPECT_EQ(entry->message, "this run");
}

TEST_F(OrvoLogTest, WithoutAFileLinesReachOnlyTheConsoleAndTheNextLineTriesAgain) {
    // A file where the library folder should be: neither the folder nor log.txt can be made.
    std::ofstream(home_ / "library") << "in the way";
    OrvoLog("console only");
    const std::string console = consoleText();
    EXPECT_NE(console.find("console only\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Cannot create log file!\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Cannot open log file!\n"), std::string::npos) << console;
    EXPECT_EQ(OrvoGetLogFromFile(5), std::nullopt);

    // Removing the obstacle is enough: the next line opens the file without a reset. The line
    // logged before is not written to it later.
    std::filesystem::remove(home_ / "library");
    OrvoLog("to the file");
    EXPECT_EQ(loggedMessages(), std::vector<std::string>{"to the file"});
    EXPECT_TRUE(OrvoGetLogFromFile(5).has_value());
}

// kept is what must remain of message after the cut to 1000 bytes, which may not split a UTF-8
// character.
struct CutCase {
    const char* what;
    std::string message;
    std::string kept;
};

TEST_F(OrvoLogTest, LongMessagesAreCutAtACharacterBoundary) {
    const std::string e = "\xC3\xA9";  // U+00E9, two bytes
    // In the last two cases the character sits at the limit. After 999 bytes it would end at byte
    // 1001, so it goes whole and 999 bytes stay; after 998 it ends at exactly 1000 and stays.
    const std::vector<CutCase> cases = {
        {"exactly the limit", std::string(1000, 'a'), std::string(1000, 'a')},
        {"one byte over", std::string(1001, 'b'), std::string(1000, 'b')},
        {"far over", std::string(5000, 'c'), std::string(1000, 'c')},
        {"a character across the limit", std::string(999, 'd') + e + "tail", std::string(999, 'd')},
        {"a character ending at the limit", std::string(998, 'f') + e + "tail", std::string(998, 'f') + e},
    };
    for (const CutCase& c : cases) OrvoLog("%s", c.message.c_str());
    const std::vector<std::string> messages = loggedMessages();
    ASSERT_EQ(messages.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(messages[i], cases[i].kept) << cases[i].what;
}

TEST_F(OrvoLogTest, LinesFromManyThreadsEachAppearOnceAndInTheirThreadsOrder) {
    // Fewer lines than slots, so the queue cannot overrun however slow the writer is.
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 60;
    // 8 * 60 = 480 lines. Raising either number beyond the queue's slots stops the build, where
    // the test would otherwise lose lines now and then.
    static_assert(kThreads * kLinesEach <= kOrvoLogQueueSlots);
    OrvoLog("start");  // the writer exists before the threads race
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &go] {
            go.arrive_and_wait();
            for (int i = 0; i < kLinesEach; ++i) OrvoLog("thread %d line %d", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Lines of different threads may mix freely, but within a thread each must carry the next
    // number. nextLine[t] starts at 0, as the map inserts a zero for a new key, so a lost,
    // repeated or reordered line fails the comparison. The final counts catch lines missing at the
    // end.
    const auto check = [&](const std::vector<std::string>& lines, const char* where) {
        std::map<int, int> nextLine;
        int count = 0;
        for (const std::string& line : lines) {
            int t = -1;
            int i = -1;
            if (std::sscanf(line.c_str(), "thread %d line %d", &t, &i) != 2) continue;
            ++count;
            EXPECT_EQ(i, nextLine[t]) << where << ": thread " << t << " out of order or repeated";
            nextLine[t] = i + 1;
        }
        EXPECT_EQ(count, kThreads * kLinesEach) << where;
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextLine[t], kLinesEach) << where << ": thread " << t;
    };
    const std::vector<std::string> messages = loggedMessages();
    check(messages, "log file");
    check(splitLines(consoleText()), "console");
    for (const std::string& message : messages) EXPECT_EQ(message.find("dropped"), std::string::npos) << message;
}

TEST_F(OrvoLogTest, AnOverrunDropsAndCountsLinesWithoutBlockingTheLoggers) {
    // stderr becomes a pipe nobody reads yet: the writer stalls once the pipe is full, the queue
    // fills up, and further lines must be dropped rather than wait.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // capture keeps the console file while the pipe takes descriptor 2. The other write end is
    // closed below, leaving descriptor 2 as the only one; one more left open would keep the reader
    // from ever seeing the end of the pipe.
    const int capture = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[1]);

    constexpr int kThreads = 4;
    constexpr int kLinesEach = 1000;  // 4000 lines of 200 bytes: far more than the pipe and the queue hold
    const std::string padding(180, 'p');
    OrvoLog("start");
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &go, &padding] {
            go.arrive_and_wait();
            for (int i = 0; i < kLinesEach; ++i) OrvoLog("thread %d line %d %s", t, i, padding.c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();  // would hang if a logger blocked

    // Started only after the loggers have finished, or the pipe would drain and perhaps nothing be
    // dropped; and before the flush, which would otherwise wait for a writer stuck on the full
    // pipe.
    std::thread reader([fd = pipeFds[0]] {
        char buf[65536];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    });
    OrvoLogFlush();
    ::dup2(capture, STDERR_FILENO);  // closes the pipe's last write end: the reader sees its end
    ::close(capture);
    reader.join();
    ::close(pipeFds[0]);

    std::set<std::string> written;
    uint64_t dropped = 0;
    for (const std::string& message : loggedMessages()) {
        unsigned long long n = 0;
        // The log may report drops in more than one entry, so the counts are added up.
        if (std::sscanf(message.c_str(), "OrvoLog: %llu lines dropped", &n) == 1) {
            dropped += n;
        } else if (message.starts_with("thread ")) {
            EXPECT_TRUE(written.insert(message).second) << "written twice: " << message;
        }
    }
    EXPECT_GT(dropped, 0u);
    // The two must add up to 4 * 1000 = 4000; the "start" line is in neither.
    EXPECT_EQ(written.size() + dropped, static_cast<uint64_t>(kThreads * kLinesEach))
        << "every line is either written or counted as dropped";
}

TEST_F(OrvoLogTest, ReadingBackWritesQueuedLinesFirstAndReturnsTheWholeSmallLog) {
    OrvoLog("First line.");
    OrvoLog("Second line.");
    OrvoLog("Third line.");
    const auto tail = OrvoGetLogFromFile(5);  // no flush before: reading back must write them
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(*tail, readFile(logPath()));
    EXPECT_EQ(parseEntries(*tail).size(), 3u);
    EXPECT_EQ(OrvoGetLogFromFile(3), tail) << "exactly as many sentences as asked for";
}

TEST_F(OrvoLogTest, ReadingBackALargerLogStartsAtTheRightSentence) {
    for (int i = 1; i <= 9; ++i) OrvoLog("Line %d.", i);
    OrvoLog("Tuning done. Voices ready.");  // one entry, two sentences
    const std::string text = logText();
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 10u);

    // The date counts as part of the sentence it precedes: one sentence gives the bare "Voices
    // ready.", while two give the whole last line with its date.
    EXPECT_EQ(OrvoGetLogFromFile(1), "Voices ready.\n");
    EXPECT_EQ(OrvoGetLogFromFile(2), lines[9] + "\n");
    EXPECT_EQ(OrvoGetLogFromFile(3), lines[8] + "\n" + lines[9] + "\n");
    // The 10 lines hold 11 sentences, as the last has two. Asking for 10 therefore leaves out just
    // the first line, and 11 gives the whole text.
    EXPECT_EQ(OrvoGetLogFromFile(10), text.substr(text.find(lines[1])));
    EXPECT_EQ(OrvoGetLogFromFile(11), text);
    EXPECT_EQ(OrvoGetLogFromFile(0), "");
}

TEST_F(OrvoLogTest, ShutdownWritesQueuedLinesAndLaterLinesGoToTheConsoleOnly) {
    for (int i = 0; i < 100; ++i) OrvoLog("queued %d", i);
    OrvoLogShutdown();
    EXPECT_EQ(parseEntries(readFile(logPath())).size(), 100u) << "no flush: shutting down writes the queue";

    OrvoLog("after shutdown");
    // Read without a flush: after shutdown the line must be on the console by the time OrvoLog
    // returns.
    EXPECT_NE(readFile(consolePath_).find("after shutdown\n"), std::string::npos);
    EXPECT_EQ(readFile(logPath()).find("after shutdown"), std::string::npos);
}

TEST_F(OrvoLogTest, ProcessExitWritesQueuedLines) {
    GTEST_FLAG_SET(death_test_style, "fast");  // forked while no writer runs, so the child starts its own
    // std::exit runs exit handlers and static destructors, unlike _exit, and nothing flushes
    // before it, so the 200 lines depend on what happens there. The child inherits ORVO_HOME, so
    // the parent finds them in its own log file.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 200; ++i) OrvoLog("exiting %d", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::vector<std::string> messages = loggedMessages();
    ASSERT_EQ(messages.size(), 200u);
    EXPECT_EQ(messages.back(), "exiting 199");
}

// logged goes in line by line, and written is what the log and the console must hold after a
// flush. A single repeat is written out again, while two or more become a count that leaves out
// the first line: a, a, a gives a and "repeated 2 times".
struct FoldCase {
    const char* what;
    std::vector<std::string> logged;
    std::vector<std::string> written;
};

TEST_F(OrvoLogTest, RepeatedLinesAreFoldedIntoACount) {
    const std::vector<FoldCase> cases = {
        {"a run of repeats", {"a", "a", "a", "b"}, {"a", "last message repeated 2 times", "b"}},
        {"a single repeat is written again", {"a", "a", "b"}, {"a", "a", "b"}},
        {"the count is written by a flush", {"a", "a", "a", "a"}, {"a", "last message repeated 3 times"}},
        {"lines between break the run", {"a", "b", "a", "b"}, {"a", "b", "a", "b"}},
        {"lines differing in a number", {"channel 1", "channel 2", "channel 2", "channel 2", "channel 1"},
         {"channel 1", "channel 2", "last message repeated 2 times", "channel 1"}},
        {"two runs", {"x", "x", "x", "y", "y", "y"},
         {"x", "last message repeated 2 times", "y", "last message repeated 2 times"}},
    };
    std::string console;
    for (const FoldCase& c : cases) {
        // The reset ends the previous case's run of repeats. It comes before the removal because a
        // log that still had the file open would go on writing to the removed one.
        OrvoLogResetForTests();
        std::filesystem::remove(logPath());
        for (const std::string& line : c.logged) OrvoLog("%s", line.c_str());
        EXPECT_EQ(loggedMessages(), c.written) << c.what;
        // The capture file is not emptied between cases, so the expected lines add up over all of
        // them.
        for (const std::string& line : c.written) console += line + "\n";
    }
    EXPECT_EQ(consoleText(), console) << "the console gets the same lines";
}

TEST_F(OrvoLogTest, RepeatsAfterAFlushAreCountedAfresh) {
    for (int i = 0; i < 3; ++i) OrvoLog("again");
    OrvoLogFlush();
    for (int i = 0; i < 4; ++i) OrvoLog("again");
    // The flush writes the first line and a count of 2. "again" is still the last message after
    // it, so the next four lines are all repeats and give a count of 4, with no new "again" entry
    // in between.
    EXPECT_EQ(loggedMessages(), (std::vector<std::string>{"again", "last message repeated 2 times",
                                                           "last message repeated 4 times"}));
}

// The numbers of the "line N" entries of a log file, in order.
std::vector<int> lineNumbers(const std::string& text) {
    std::vector<int> numbers;
    for (const Entry& entry : parseEntries(text)) {
        int n = -1;
        if (std::sscanf(entry.message.c_str(), "line %d", &n) == 1) numbers.push_back(n);
    }
    return numbers;
}

TEST_F(OrvoLogTest, TheFileRotatesAtTheLimitKeepingOneOlderFile) {
    // About 940 bytes an entry: the limit is passed twice.
    const std::string padding(900, 'p');
    // Enough entries for two and a half files. An entry has 27 bytes of date, about 10 of "line N
    // ", 900 of padding and a line break. Multiplying by 5 before halving matters, since 5 / 2
    // alone would be 2 in integers.
    const int lines = static_cast<int>(kOrvoLogMaxFileBytes * 5 / 2 / 940);
    for (int i = 0; i < lines; ++i) {
        OrvoLog("line %d %s", i, padding.c_str());
        if (i % 256 == 255) OrvoLogFlush();  // no line is dropped
    }
    OrvoLogFlush();

    std::set<std::string> logFiles;
    for (const auto& e : std::filesystem::directory_iterator(orvo::logDir())) {
        const std::string name = e.path().filename();
        if (name.starts_with("log")) logFiles.insert(name);
    }
    EXPECT_EQ(logFiles, (std::set<std::string>{"log.txt", "log.txt.1"}));
    const std::string current = readFile(logPath());
    const std::string older = readFile(logPath() + ".1");
    EXPECT_LE(static_cast<int64_t>(current.size()), kOrvoLogMaxFileBytes);
    EXPECT_LE(static_cast<int64_t>(older.size()), kOrvoLogMaxFileBytes);
    // An entry is shorter than 1000 bytes, so a file with that much room left could have taken one
    // more and rotated too early.
    EXPECT_GT(static_cast<int64_t>(older.size()), kOrvoLogMaxFileBytes - 1000) << "filled before it rotated";

    // The two files hold the last lines without a gap.
    std::vector<int> numbers = lineNumbers(older);
    const std::vector<int> currentNumbers = lineNumbers(current);
    numbers.insert(numbers.end(), currentNumbers.begin(), currentNumbers.end());
    ASSERT_FALSE(numbers.empty());
    // The series must end at the last line logged but need not start at 0: the second rotation
    // replaced the older file left by the first.
    EXPECT_EQ(numbers.back(), lines - 1);
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "a gap at " << i;
}

TEST_F(OrvoLogTest, AnEarlierRunsOversizedFileIsMovedAsideByTheFirstLine) {
    ASSERT_TRUE(orvo::makeDirs(orvo::logDir()));
    // Ten bytes over the limit before this run writes anything, so the first line must find the
    // file too large by itself. The old bytes have to survive unchanged in log.txt.1.
    const std::string earlier(static_cast<size_t>(kOrvoLogMaxFileBytes) + 10, 'e');
    std::ofstream(logPath()) << earlier;
    OrvoLog("this run");
    EXPECT_EQ(loggedMessages(), std::vector<std::string>{"this run"});
    EXPECT_EQ(readFile(logPath() + ".1"), earlier);
}

TEST_F(OrvoLogTest, AFloodFromTwoThreadsKeepsBothFilesUnderTheLimit) {
    // The threads log until the file has rotated, and as much again; lines the queue cannot take
    // are dropped. Meanwhile the files' sizes are sampled.
    const std::string padding(900, 'f');
    const std::string older = logPath() + ".1";
    OrvoLog("start");
    std::atomic<int> running{2};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([t, &padding, &older, &running] {
            // Stays -1 until the rotated file is seen, then counts down to 0, which ends the loop.
            // Seen at i = 640, it lets another 640 lines through. The file system is asked only at
            // every 64th line, so the check hardly slows the flood.
            int extra = -1;
            for (int i = 0; extra != 0; ++i) {
                OrvoLog("thread %d line %d %s", t, i, padding.c_str());
                if (extra > 0) --extra;
                if (extra < 0 && i % 64 == 0 && std::filesystem::exists(older)) extra = i;
            }
            running.fetch_sub(1);
        });
    }
    int64_t largest = 0;
    while (running.load() > 0) {
        for (const std::string& path : {logPath(), older}) {
            struct stat st {};
            // A failed stat is passed over: older does not exist before the first rotation, and a
            // name may be absent for a moment during one.
            if (::stat(path.c_str(), &st) == 0) largest = std::max<int64_t>(largest, st.st_size);
        }
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) thread.join();
    OrvoLogFlush();
    EXPECT_LE(largest, kOrvoLogMaxFileBytes);
    // The samples stop with the loggers, while queued lines are still being written, so both files
    // are measured again after the flush.
    EXPECT_LE(static_cast<int64_t>(readFile(logPath()).size()), kOrvoLogMaxFileBytes);
    EXPECT_LE(static_cast<int64_t>(readFile(older).size()), kOrvoLogMaxFileBytes);
}

// n counts sentences from the end: zero or less keeps nothing, and more than there are keeps the
// whole text.
struct SentenceCase {
    std::string text;
    int n;
    std::string expected;
};

TEST(LastSentencesTest, KeepsTheLastNSentences) {
    // The literal split after \x9F is needed: a hex escape takes in all the hex digits that
    // follow, so an e directly behind it would become part of the number.
    const std::vector<SentenceCase> cases = {
        {"One. Two. Three.", 1, "Three."},
        {"One. Two. Three.", 2, "Two. Three."},
        {"One. Two. Three.", 3, "One. Two. Three."},
        {"One. Two. Three.", 7, "One. Two. Three."},
        {"One. Two. Three.", 0, ""},
        {"One. Two. Three.", -2, ""},
        {"", 3, ""},
        {"no full stop at all", 1, "no full stop at all"},
        {"a\nb\nc\n", 2, "b\nc\n"},                              // a line break ends a sentence
        {"Is it? Yes! Fine.", 2, "Yes! Fine."},
        {"Pitch 440.5 Hz is set. Next.", 1, "Next."},           // a decimal point ends nothing
        {"Gr\xC3\xBC\xC3\x9F" "e. \xE2\x9C\x93 Done.", 1, "\xE2\x9C\x93 Done."},
        {"Bad \xFF byte. Next one.", 2, "Bad \xFF byte. Next one."},  // invalid UTF-8 is kept as it is
        {"Bad \xFF byte. Next one.", 1, "Next one."},
    };
    for (const SentenceCase& c : cases) {
        EXPECT_EQ(orvo::lastSentences(c.text, c.n), c.expected) << testing::PrintToString(c.text) << " n=" << c.n;
    }
}

}  // namespace
