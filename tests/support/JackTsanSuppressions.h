// ThreadSanitizer's suppressions for a test program that runs a JACK server: include it in
// exactly one source file of the program.
//
// The JACK library's threads meet through its own shared memory and futexes, which
// ThreadSanitizer cannot see: port buffers written by one client and read by the next look like
// races. RtAudio never joins the thread it closes a shut-down stream on.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libjack.so\n"
           "thread:librtaudio.so\n";
}
#endif
