// Text output on standard output and standard error.
//
// A switched stream writes the platform's stored text to files and pipes
// (UTF-8 with LF on Linux, UTF-16LE with CR LF on Windows), and plain text to
// a console, which gets every message at once. Files, pipes and other
// character devices are buffered in 4096 bytes. One call writes one whole message.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/exit_status.h"
#include "platform/interrupt.h"

enum class OutStream { Output, Error };

// Which line breaks in a name make a stored line escaped, GNU style: a
// backslash before the line, and the name's backslashes, LFs and CRs as
// "\\", "\n" and "\r". Only UTF-8 stored text escapes; a terminal shows
// names its own way, and standard error keeps them as they are.
enum class LineEscape {
  None,
  BackslashOrBreak,  // a compute line: a backslash, an LF or a CR
  Break,             // a verdict line: an LF or a CR
};

// One argument of a format: "%s" takes text, "%d" a signed 32-bit integer.
struct FormatArg {
  FormatArg(std::u16string_view s) : text(s) {}
  FormatArg(const char16_t* s) : text(s) {}
  FormatArg(const std::u16string& s) : text(s) {}
  FormatArg(std::int32_t n) : number(n), isNumber(true) {}

  // A line as read, whose own final line break ends the message.
  static FormatArg EchoedLine(std::u16string_view line) {
    FormatArg arg(line);
    arg.keepsLineBreak = true;
    return arg;
  }
  // A name that starts a line of standard output, escaped there as `escape` says.
  static FormatArg LineName(std::u16string_view name, LineEscape escape) {
    FormatArg arg(name);
    arg.escape = escape;
    return arg;
  }

  std::u16string_view text;
  std::int32_t number = 0;
  bool isNumber = false;
  bool keepsLineBreak = false;
  LineEscape escape = LineEscape::None;
};

// The name written in a GNU escaped line: backslash, LF and CR (either
// spelling) as "\\", "\n" and "\r"; empty when `escape` finds nothing to escape.
std::u16string EscapedLineName(std::u16string_view name, LineEscape escape);

// What a terminal or console is shown of a text from outside: the text itself
// unless it holds a control character (U+0000-U+001F, U+007F, U+0080-U+009F)
// or an escape unit (U+DC00-U+DCFF); then each of those as \x and two
// lowercase hex digits (an escape unit as the byte it stands for), and each
// backslash as \\. With `keepsLineBreak`, a final LF stays a line break.
std::u16string ShownOnConsole(std::u16string_view text, bool keepsLineBreak = false);

// Expands "%s", "%d" and "%%"; every other character is copied unchanged.
// Arguments are taken in order and inserted as they are.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);
std::u16string FormatText(std::u16string_view format, const FormatArg* first, const FormatArg* last);

// Puts standard output, then standard error, into the platform's text form,
// stopping silently at the first that has no underlying object. Standard
// input needs no switch (text/text_input.h decides what it holds).
void SwitchStandardStreams();

// Standard output writes to another object now (-o FILE): its form is taken
// again, as SwitchStandardStreams took it, before anything is written to it.
void StandardOutputReplaced();

// From now on an interrupt (Ctrl+C, SIGTERM...) erases the progress line and
// writes out the finished lines the output takes within about a second and
// ends the run; text held longer than a second goes out on its own, and the
// progress line is drawn (text/progress.h). Once, after SwitchStandardStreams and
// before any other thread starts: the run's one owner of the interrupts,
// which every thread's start asks to run first, so every thread leaves the
// signals to it.
platform::Interrupts& HandleInterrupts();

// Whether the stream shows on a terminal or console (after SwitchStandardStreams).
bool ShowsOnConsole(OutStream stream);

// Takes `lock` if it comes free before `deadline`, trying in short steps
// rather than through try_lock_until: that waits in pthread_mutex_clocklock,
// which ThreadSanitizer (clang 14) does not see, so it would call every
// access made under the lock a race. For the paths that end a run.
bool LockBefore(std::timed_mutex& lock, std::chrono::steady_clock::time_point deadline);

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
