// The progress line at the bottom of the terminal: the run's counts it is
// drawn from, and its drawing and erasing on standard error.
//
// The counts are the run's own (ProgressCounts), atomics the readers and the
// collector add to per block and per file, and only once the line may show;
// the jobs posted are the job board's, asked without waiting (PostedJobs).
// The line is drawn by the thread that ticks for the timed write-out
// (HandleInterrupts), and erased before every text that goes to a terminal,
// at the end and on an interrupt.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/interrupt.h"

// The lanes whose readers count their opens: each has a slot of its own for
// the name it opened last. The pipeline's lane limit is held to it.
inline constexpr std::size_t kProgressLanes = 8;

// What the run counts for the line, each fact once, owned by the run and
// handed to the readers and the collector as the pool is. Kept only while the
// line may show (`counting`, set once by StartProgress before any thread of
// the run but main starts), except `writtenOut`, which is the collector's own
// count. Whoever adds to a total adds to it before the count that says it is
// complete (release), and the tick reads the count first (acquire).
struct ProgressCounts {
  std::atomic<bool> counting{false};
  std::atomic<std::uint64_t> opened{0};  // files opened or failed to open
  std::atomic<std::uint64_t> bytesOpened{0};
  std::atomic<bool> unsized{false};  // a file without a size: no total
  std::atomic<std::uint64_t> bytesRead{0};
  std::atomic<std::uint64_t> writtenOut{0};  // every job before it written out

  [[nodiscard]] bool Counting() const { return counting.load(std::memory_order_relaxed); }
  // A reader opened a file (or failed to: `bytes` 0, `sized` true) for the
  // job `sequence` of `lane` (below kProgressLanes); `sized` false when its size is not known (a
  // pipe, standard input), so no total is.
  void Opened(std::size_t lane, std::uint64_t sequence, std::u16string_view name, std::uint64_t bytes, bool sized);
  // `bytes` more were read.
  void Read(std::uint64_t bytes) {
    if (Counting()) bytesRead.fetch_add(bytes, std::memory_order_relaxed);
  }
};

// What the line asks of the run's job board: the jobs posted so far and
// whether intake has ended (the count is final). Never waits: false when the
// answer is not at hand now, and the line keeps the last one.
class PostedJobs {
 public:
  virtual ~PostedJobs() = default;
  virtual bool TryPosted(std::uint64_t& posted, bool& final) = 0;
};

// How long a run goes before the line shows. A test build may show it at once.
#ifndef TOOLS_PROGRESS_DELAY_MILLIS
#define TOOLS_PROGRESS_DELAY_MILLIS 1000
#endif
inline constexpr int kProgressDelayMillis = TOOLS_PROGRESS_DELAY_MILLIS;

// Called by the run before any lane or intake thread starts: the line shows
// when standard error is a terminal (`errorOnConsole`, as the output streams
// found it) that redraws lines and `wanted` (no --status or --no-progress);
// with `heldWhileIntake`, only once intake has ended (intake reads what the
// user types on the terminal). `counts` must last as long as the process;
// `jobs` until ForgetPostedJobs. The line is drawn on `interrupts`' ticks,
// which this asks to run.
void StartProgress(bool wanted, bool heldWhileIntake, bool errorOnConsole, ProgressCounts& counts, PostedJobs& jobs,
                   platform::Interrupts& interrupts);
// `jobs` is going: the line asks it no more (and shows the last answer).
void ForgetPostedJobs(const PostedJobs& jobs);

// The name of the file the output waits for, the job `writtenOut`, or while
// it is not known (not opened yet, or its slots taken over) of the oldest
// opened after it.
std::u16string WaitedName(std::uint64_t writtenOut);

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
