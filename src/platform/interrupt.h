// A request from outside to end the run: Ctrl+C, `kill`, `timeout`, a closed
// console.
#pragma once

namespace platform {

// Such a request calls `writeOut` on a thread of its own, then ends the
// process the conventional way: on Linux SIGINT, SIGTERM and SIGHUP (those
// not ignored at start) end it by the signal's default action, so the parent
// sees the signal; on Windows Ctrl+C, Ctrl+Break and closing the console end
// it with STATUS_CONTROL_C_EXIT. `writeOut` must come back; it may keep
// locks, since nothing runs after it. `tick` is called on a thread of the
// same kind about every kTickMillis, for work that must not wait on the
// program's own threads. `resized` is called on the same thread when the
// terminal may have changed its width: on Linux at SIGWINCH, on Windows
// (whose console tells only a program that reads its input) before every
// tick. Call once, at the start, before any other thread is started.
//
// The thread that takes the requests and ticks starts with TakeInterrupts,
// which Thread::Start calls before every thread it starts: a run that starts
// none (one file) starts no thread for them either. Until then a request on
// Linux takes the signal's default action at once, which is what writeOut
// would come to: nothing is held (InterruptsWriteOut) and no line is drawn.
inline constexpr int kTickMillis = 200;
void OnInterrupt(void (*writeOut)(), void (*tick)(), void (*resized)());

// Starts that thread, once, if OnInterrupt was called; on the thread that
// called OnInterrupt, or on one started after this. Without the thread the
// requests keep their default action and there are no ticks.
void TakeInterrupts();

// Whether a request now writes out what the streams hold: text may be held
// for a later write only then; until then it goes out as it comes.
bool InterruptsWriteOut();

}  // namespace platform
