// Text output on standard output and standard error.
//
// A switched stream writes the platform's stored text to files and pipes
// (UTF-8 with LF on Linux, UTF-16LE with CR LF on Windows), and plain text to
// a console, which gets every message at once. Files, pipes and other
// character devices are buffered in 4096 bytes. One call writes one whole message.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "platform/exit_status.h"
#include "platform/interrupt.h"
#include "text/formatting.h"

enum class OutStream { Output, Error };

// Puts standard output, then standard error, into the platform's text form,
// stopping silently at the first that has no underlying object. Standard
// input needs no switch (text/text_input.h decides what it holds).
void SwitchStandardStreams();

// Standard output writes to another object now (-o FILE): its form is taken
// again, as SwitchStandardStreams took it, before anything is written to it.
void StandardOutputReplaced();

// Whether the stream shows on a terminal or console (after SwitchStandardStreams).
bool ShowsOnConsole(OutStream stream);

// How long the end of a run or an interrupt waits for a stream, or the
// progress line, that another thread holds.
inline constexpr std::chrono::seconds kInterruptWait{1};

// The tick's: writes out what a stream has held for a second. On Linux this
// runs on the thread that takes the signals, so it never waits: not for a
// stream another thread is writing, nor for an output that has no room. It
// tries again at its next tick.
void WriteOutHeldText();

// An interrupt's: every finished line goes out if the output takes it before
// `deadline`, then nothing more. A stream that another thread holds (a writer
// stuck on a full pipe) or that has no room by then keeps what it holds; the
// locks taken stay taken.
void WriteOutBefore(std::chrono::steady_clock::time_point deadline);

// The progress line (text/progress.h) shares standard error's terminal with
// the streams, which reach it only through these calls. HandleInterrupts
// (text/interrupt_wiring.h) sets them, once, before any other thread starts
// and before the line can show; until then there is no line.
struct TerminalLine {
  // Writes a text on a terminal, the line erased first and not drawn again
  // until the text is written.
  void (*writeOnConsole)(platform::StandardStream stream, const char16_t* text, std::size_t units);
  // The end of the run: the line erased, if standard error takes the bytes
  // before `deadline`, and never drawn again.
  void (*end)(std::chrono::steady_clock::time_point deadline);
  // A memory failure: erased without a lock or an allocation.
  void (*eraseAtOnce)();
};
void ShareTerminalWith(const TerminalLine& line);

// U+FEFF on each of standard output and standard error that is not a character device.
void WriteByteOrderMarks();

// Whether output begins with its mark unless told otherwise: UTF-16 output
// does, UTF-8 output (which needs none) does not.
bool MarksByDefault();

// Writes the formatted text on one stream, whole, holding the stream.
void WriteFormatted(OutStream stream, std::u16string_view format, std::initializer_list<FormatArg> args = {});

// The text written on standard error when standard output fails for good.
void SetWriteFailureText(std::u16string_view text);

// The text written when memory runs out, made ready now; FailForMemory writes
// it without allocating or waiting and ends the process with status -1 (a
// new-handler).
void SetOutOfMemoryText(std::u16string_view text);
[[noreturn]] void FailForMemory();

// Writes out what standard output holds (before a summary on standard error).
void FlushOutput();

// Writes out what both streams hold and ends the process with `status`; when
// standard output cannot take it, the run ends with status -1 instead.
// Safe from any thread; no other output follows.
[[noreturn]] void EndProcess(ExitStatus status);
