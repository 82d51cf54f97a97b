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
};

StreamTraits InspectStandardStream(StandardStream stream);

enum class WriteOutcome {
  Written,
  Closed,  // nobody reads any more (a closed pipe or descriptor): the text is dropped
  Failed,  // the output exists but cannot take the bytes (a full disk, an I/O error)
};

// Writes every byte, waiting while a non-blocking output is full.
WriteOutcome WriteBytes(StandardStream stream, const void* data, std::size_t size);

// Shows UTF-16 text on a console (on a byte terminal: encoded as UTF-8).
void WriteConsoleText(StandardStream stream, const char16_t* text, std::size_t units);

// Once, before any output: a closed reader must not end the process.
void PrepareProcess();

// Ends the process at once, without running destructors.
[[noreturn]] void QuitProcess(int status);

}  // namespace platform
