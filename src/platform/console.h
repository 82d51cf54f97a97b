// The standard output streams as byte sinks, the character-device test, and process end.
#pragma once

#include <cstddef>

namespace platform {

enum class StandardStream { Output, Error };

struct StreamTraits {
  bool present = false;          // the descriptor has an underlying object
  bool characterDevice = false;  // terminal, null device, serial port...
  bool console = false;          // shown as text rather than stored
  bool holdsData = false;        // a file with data where the output will go (appended to)
  bool missing = false;          // closed when the process started: nothing can be written to it
};

StreamTraits InspectStandardStream(StandardStream stream);

// Whether standard output and standard error are the same open file or pipe
// (as with 2>&1), so that what both write lands in one place.
bool OutputAndErrorShareObject();

enum class WriteOutcome {
  Written,
  Closed,  // nobody reads any more (a pipe whose reader went away): the run ends
  Failed,  // the output exists but cannot take the bytes (a full disk, an I/O error)
};

// Writes every byte, waiting while a non-blocking output is full.
WriteOutcome WriteBytes(StandardStream stream, const void* data, std::size_t size);

// Whether a write of up to kStreamChunkBytes to the stream would not wait,
// waiting at most `millis` for that (0: looks only). On Linux a pipe nobody
// drains never becomes so; on Windows the callers run on threads of their
// own, where a write that waits holds up nothing else, so this is always true.
inline constexpr std::size_t kStreamChunkBytes = 4096;
bool AwaitWritable(StandardStream stream, int millis);

// Shows UTF-16 text on a console (on a byte terminal: encoded as UTF-8).
void WriteConsoleText(StandardStream stream, const char16_t* text, std::size_t units);

// A line kept at the bottom of a terminal and redrawn in place (a progress
// line). Whether standard error's terminal can show one: on Linux a terminal
// whose TERM names one ("dumb" or none cannot move its cursor); on Windows a
// console. Reading TERM is the one look at the environment.
bool RedrawsLines();
// The width of the terminal or console `stream` shows on, in columns; 0 when
// it tells none.
int TerminalWidth(StandardStream stream);
// Draws `text` over the terminal's current line, which it takes whole, and
// erases that line again; neither moves to another line.
void DrawConsoleLine(StandardStream stream, const char16_t* text, std::size_t units);
// Allocates nothing (a memory failure's last message may follow it).
void EraseConsoleLine(StandardStream stream);
// Whether standard input is a terminal or console: what a user types.
bool StandardInputIsTerminal();

// Once, before any output and any other thread: a write to a reader gone
// away comes back as Closed rather than ending the process there (on Linux
// SIGPIPE is ignored, whether it was at its default at start remembered), and
// a standard descriptor closed at start is put on the null device (so no file
// opened later takes its number) and remembered as missing.
void PrepareProcess();

// After a Closed write: where SIGPIPE would have ended the process (Linux,
// the signal at its default and unblocked when the process started), ends it
// by that signal, as the parent expects of `| head`; otherwise returns, and
// the caller ends the run as for any failed write.
void RaiseClosedReaderSignal();

// Ends the process at once, without running destructors.
[[noreturn]] void QuitProcess(int status);

}  // namespace platform
