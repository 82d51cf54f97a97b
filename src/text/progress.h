// The progress line at the bottom of the terminal: the counters the pipeline
// keeps for it, and its drawing and erasing on standard error.
//
// The counters are atomics the threads add to per block and per file, and
// only once the line may show; the line is drawn by the thread that ticks
// for the timed write-out (HandleInterrupts), and erased before every text
// that goes to a terminal, at the end and on an interrupt.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Whether the counters are kept: set once, before the lanes start.
extern std::atomic<bool> gProgressCounts;
inline bool ProgressCounting() { return gProgressCounts.load(std::memory_order_relaxed); }

// How long a run goes before the line shows. A test build may show it at once.
#ifndef TOOLS_PROGRESS_DELAY_MILLIS
#define TOOLS_PROGRESS_DELAY_MILLIS 1000
#endif
inline constexpr int kProgressDelayMillis = TOOLS_PROGRESS_DELAY_MILLIS;

// Called by the run before any lane or intake thread starts: the line shows
// when standard error is a terminal (`errorOnConsole`, as the output streams
// found it) that redraws lines and `wanted` (no --status or --no-progress);
// with `heldWhileIntake`, only once intake has ended (intake reads what the
// user types on the terminal).
void StartProgress(bool wanted, bool heldWhileIntake, bool errorOnConsole);

// A job posted; intake has ended (the count is final).
void CountPosted();
void CountIntakeEnded();
// A reader opened a file (or failed to: `bytes` 0, `sized` true) for the
// job `sequence` of `lane`; `sized` false when its size is not known (a
// pipe, standard input), so no total is.
void CountOpened(std::size_t lane, std::uint64_t sequence, std::u16string_view name, std::uint64_t bytes, bool sized);
// `bytes` more were read.
inline void CountRead(std::uint64_t bytes);
// Every job before `sequence` is written out.
void CountWrittenOut(std::uint64_t sequence);
// The name of the file the output waits for, or while it is not known (not
// opened yet, or its slots taken over) of the oldest opened after it.
std::u16string WaitedName();

// Held by a writer while it writes to a terminal: the line is erased first,
// and not drawn again until the writer is done.
class ProgressPause {
 public:
  ProgressPause();
  ~ProgressPause();
  ProgressPause(const ProgressPause&) = delete;
  ProgressPause& operator=(const ProgressPause&) = delete;

 private:
  bool held_ = false;
};

// The tick (on the interrupt thread): draws the line if it is due, never
// waiting for a lock or a terminal. Resized: the width is read again.
void DrawProgress();
void ProgressResized();

// The end of the run or an interrupt: the line is erased, if standard error
// takes the bytes before `deadline`, and never drawn again.
void EndProgress(std::chrono::steady_clock::time_point deadline);
// A memory failure: erased without a lock or an allocation.
void EraseProgressAtOnce();

namespace progress_detail {
extern std::atomic<std::uint64_t> gBytesRead;
}

inline void CountRead(std::uint64_t bytes) {
  if (ProgressCounting()) progress_detail::gBytesRead.fetch_add(bytes, std::memory_order_relaxed);
}
