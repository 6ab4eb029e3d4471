// Flush-to-zero and denormals-are-zero for the extent of a render call, restored after it.
//
// Recursive filters and reverb tails decaying towards silence pass through denormal numbers,
// which cost the processor many times an ordinary operation; with both modes on they are zero.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace orvo {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        uint64_t fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        saved = fpcr;
        fpcr |= kFlushToZeroArm;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }
    ~ScopedFlushDenormals() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(static_cast<unsigned int>(saved));
#elif defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
#endif
    }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr uint32_t kFlushToZero = 0x8000;      // MXCSR bit 15
    static constexpr uint32_t kDenormalsAreZero = 0x0040; // MXCSR bit 6
    static constexpr uint64_t kFlushToZeroArm = 1u << 24; // FPCR.FZ
    uint64_t saved = 0;
};

}  // namespace orvo
