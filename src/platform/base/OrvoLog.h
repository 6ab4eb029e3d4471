// The application log: printf-style lines to the console and to log.txt, safe on real-time threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Logs one line: the message goes to stderr, and "date: message" plus LF to logDir()/log.txt.
// Callable from any thread, the audio render and MIDI threads included: it formats into a stack
// buffer (messages longer than kOrvoLogMaxMessageBytes are cut) and hands the line to a
// lock-free queue without blocking or allocating. A background writer thread does the output;
// when the queue is full the line is dropped and counted. The very first call starts that
// thread, so the application logs once from its main thread before the real-time threads run.
// Messages do not end with a newline; the writer adds one. Never pass secrets.
// Outside input can make lines come in floods, so the writer bounds what it writes: a line equal
// to the one before is counted, not written (see kOrvoLogRepeatReportSeconds), and log.txt is
// kept under kOrvoLogMaxFileBytes with one older file beside it.
void OrvoLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The longest message kept, in bytes; a longer one is cut at a UTF-8 character boundary.
inline constexpr int32_t kOrvoLogMaxMessageBytes = 1000;

// The number of lines the queue holds before it drops new ones.
inline constexpr int32_t kOrvoLogQueueSlots = 512;

// log.txt stays at most this long: the line that would take it past renames it to log.txt.1,
// replacing the older file, and starts a new log.txt. 1 MiB holds some ten thousand lines.
inline constexpr int64_t kOrvoLogMaxFileBytes = int64_t{1} << 20;

// Repeats of a line are written as one "last message repeated N times" (or, for one repeat, the
// line again) when a different line comes, when the log is flushed or shut down, and with the
// next repeat once this many seconds have passed since the first one counted.
inline constexpr int64_t kOrvoLogRepeatReportSeconds = 30;

// Whether lines also go to stderr (they do unless turned off). A tool that keeps stderr for its
// own messages turns it off before its first line; the log file still gets every line.
void OrvoLogSetConsole(bool on);

// Blocks until every line logged before the call has been written out, a count of repeats
// included. Not for real-time threads.
void OrvoLogFlush();

// The end of the log file: its last n sentences (ICU sentence breaks), or the whole text when it
// has no more than n. Writes out queued lines first. None when this process has not opened the
// log file, or when the file cannot be read.
std::optional<std::string> OrvoGetLogFromFile(int n);

// Writes out the queued lines, stops the writer thread and closes the file. Runs at process exit
// on its own; lines logged after it go straight to stderr.
void OrvoLogShutdown();

// For tests: like OrvoLogShutdown, but the next OrvoLog starts afresh as in a new process (the log
// file counts as never opened, the drop count is zero, the folder is looked up again, lines go to
// stderr again). Only call it while no other thread logs.
void OrvoLogResetForTests();

namespace orvo {

// The part of text from the start of its (c - n)th sentence to the end, where c is its number of
// sentences; the whole text when c <= n. Invalid UTF-8 counts as U+FFFD.
std::string lastSentences(std::string_view text, int n);

}  // namespace orvo
