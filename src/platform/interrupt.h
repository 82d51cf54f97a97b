// A request from outside to end the run: Ctrl+C, `kill`, `timeout`, a closed
// console.
#pragma once

#include <atomic>

namespace platform {

inline constexpr int kTickMillis = 200;

// The one owner of the process's requests to end the run and of the ticks,
// for the run's life: made by the run before any thread of the run but main.
//
// A request calls `writeOut` on a thread of its own, then ends the process
// the conventional way: on Linux SIGINT, SIGTERM and SIGHUP (those not
// ignored at start) end it by the signal's default action, so the parent
// sees the signal; on Windows Ctrl+C, Ctrl+Break and closing the console end
// it with STATUS_CONTROL_C_EXIT. `writeOut` must come back; it may keep
// locks, since nothing runs after it. `tick` is called on a thread of the
// same kind about every kTickMillis, for work that must not wait on the
// program's own threads. `resized` is called on the same thread when the
// terminal may have changed its width: on Linux at SIGWINCH, on Windows
// (whose console tells only a program that reads its input) before every
// tick.
//
// The thread that takes the requests and ticks starts with Run, which
// Thread::Start asks for before every thread it starts (it takes the owner,
// so no thread starts without one), and the progress line for its ticks: a
// run that starts none (one file) starts no thread for them either. On
// Linux, Run blocks the signals before that first thread, so every later
// thread inherits them blocked. Until then a request on Linux takes the
// signal's default action at once, which is what writeOut would come to:
// nothing is held (InterruptsWriteOut) and no line is drawn.
class Interrupts {
 public:
  // Takes no request and never ticks: for runs that are not the process's
  // own (the unit tests'), any number of them.
  Interrupts() = default;
  // The process's owner: one at most, for as long as the process runs (its
  // callbacks are called from threads that take no argument).
  Interrupts(void (*writeOut)(), void (*tick)(), void (*resized)());
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;
  ~Interrupts() = default;

  // Starts that thread, once, on the thread that made the owner or on one
  // started after it. Without the thread the requests keep their default
  // action and there are no ticks.
  void Run();

 private:
  bool owns_ = false;  // made with the callbacks
  std::atomic<bool> asked_{false};
};

// Whether a request now writes out what the streams hold: text may be held
// for a later write only then; until then it goes out as it comes.
bool InterruptsWriteOut();

}  // namespace platform
