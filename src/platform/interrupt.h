// A request from outside to end the run: Ctrl+C, `kill`, `timeout`, a closed
// console.
#pragma once

namespace platform {

// From now on such a request calls `writeOut` on a thread of its own, then
// ends the process the conventional way: on Linux SIGINT, SIGTERM and SIGHUP
// (those not ignored at start) end it by the signal's default action, so the
// parent sees the signal; on Windows Ctrl+C, Ctrl+Break and closing the
// console end it with STATUS_CONTROL_C_EXIT. `writeOut` must come back; it
// may keep locks, since nothing runs after it. `tick` is called on a thread of
// the same kind about every kTickMillis, for work that must not wait on the
// program's own threads. Call once, before any other thread is started, so
// that every thread leaves the signals to this one. The thread lives until
// the process ends. `resized` is called on the same thread when the terminal
// may have changed its width: on Linux at SIGWINCH, on Windows (whose console
// tells only a program that reads its input) before every tick.
inline constexpr int kTickMillis = 200;
void OnInterrupt(void (*writeOut)(), void (*tick)(), void (*resized)());

}  // namespace platform
