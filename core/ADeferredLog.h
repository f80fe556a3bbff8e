// Diagnostics from threads that must not print: the 1 ms timer thread (MIDI input) and the
// audio thread hand their lines over here, and a thread that may print writes them out.
//
// Design note
// - Post copies the text (cut to kTextLength characters) into a fixed ring of kCapacity lines
//   without locking or allocating; any number of threads may post at once. When the ring is full
//   the line is dropped and counted; the next Flush says how many were lost.
// - Flush writes the waiting lines through ALog in the order they were posted. The MIDI device
//   watcher's thread flushes once a second; whoever shuts MIDI down flushes once more; tests
//   flush when they look at the output.
#pragma once

#include <cstddef>

#include "core/ALog.h"

namespace ADeferredLog {

inline constexpr std::size_t kCapacity = 64;
inline constexpr std::size_t kTextLength = 191;

// Real-time safe: no lock, no allocation, no system call.
void Post(ALog::Stream stream, const char* text) noexcept;
// Writes every waiting line; any thread but the real-time ones.
void Flush();

}  // namespace ADeferredLog
