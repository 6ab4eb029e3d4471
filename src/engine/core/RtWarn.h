// Fixed diagnostics of the render and MIDI threads ("Voice overflow!\n"), without blocking.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo {

// Queues a fixed text (a literal: only the pointer is kept) for the error stream. Never blocks
// or allocates; when the queue is full the text is dropped and counted.
void rtWarn(const char* fixedText) noexcept;

// Writes the queued texts to the error stream, or hands them to sink; returns how many.
// Called by the host's housekeeping thread, or directly by tests.
size_t rtWarnDrain(void (*sink)(const char* text) = nullptr);

// Texts dropped because the queue was full.
uint64_t rtWarnDropped() noexcept;

// Starts a background thread that drains every 50 ms (idempotent; not for the render thread).
void rtWarnStartDrainThread();

}  // namespace orvo
