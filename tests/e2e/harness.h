// Runs the built programs in a scratch directory and captures their exact bytes.
#pragma once

#include <string>
#include <vector>

namespace e2e {

enum class Tool { Tolvane, Vintor };

// Where a standard output stream goes.
// BrokenPipe: a pipe whose reading end is already closed, as in `tolvane * | head -1`.
// Full: /dev/full, where every write fails with ENOSPC, as on a full disk.
// Append: the file, opened as a shell's >> does (O_APPEND, not truncated).
// AtEnd: the file, not truncated, its position moved to the end, as cmd's >> does.
// ReadOnly: the file, opened for reading only, as with 1<file.
// SameAsOutput (standard error only): standard output's own open file, as with 2>&1.
enum class Sink { File, DevNull, Closed, BrokenPipe, Full, Append, AtEnd, ReadOnly, SameAsOutput };

struct FileSpec {
  std::string path;     // relative to the scratch directory; parents are made
  std::string content{};  // bytes
  bool directory = false;
  unsigned mode = 0;  // permission bits to set, or 0 for the default
  std::string linkTo{};  // not a file: a symbolic link to this
  bool socket = false;   // not a file: a Unix socket, bound and let go
};

struct Invocation {
  Tool tool = Tool::Tolvane;
  std::vector<std::string> args;
  std::vector<FileSpec> files;
  std::string stdinBytes;
  bool stdinFromFile = false;  // else the null device
  bool stdinClosed = false;    // no standard input at all
  Sink out = Sink::File;
  Sink err = Sink::File;
  std::string directory;  // where to run; empty: a fresh scratch directory
  // Run as the unprivileged user "nobody" when the tests run as root, so that
  // permissions hold (Linux only).
  bool unprivileged = false;
  std::vector<int> ignored;  // signals the run starts with ignored, as under nohup (Linux only)
};

struct Outcome {
  std::string out;
  std::string err;
  std::string terminal;  // what a pseudo-terminal received (RunOnTerminal)
  int status = -1;  // the exit status, 0 to 255; -1 when killed by a signal
  int signal = 0;
  bool timedOut = false;  // killed at the harness's deadline
};

// True when the programs under test are the Windows builds run under Wine.
bool UnderWine();

Outcome Run(const Invocation& invocation);

// Runs with standard input, output and error on a new pseudo-terminal, or with
// standard output to a file (read into `out`) when `outputToFile` is set.
// `terminal` holds every byte the terminal received. stdinBytes and the sinks
// are ignored.
Outcome RunOnTerminal(const Invocation& invocation, bool outputToFile = false);

// A fresh scratch directory that lives until the test program ends.
std::string ScratchDirectory();
void WriteFile(const std::string& path, const std::string& content);

// UTF-16LE bytes of UTF-8 text, each LF written as CR LF, after an optional FF FE.
std::string Wide(const std::string& utf8, bool mark = true);
// What the programs under test write for `text` (UTF-8 with LF): the text as
// it is on Linux, where output carries no mark unless asked; under Wine the
// Windows form, Wide(text, mark).
std::string Out(const std::string& text, bool mark = true);
// The same, begun with the mark that "-wbom" asks for: EF BB BF on Linux.
std::string Marked(const std::string& text);
// A stream that got nothing but its mark: empty on Linux, FF FE under Wine.
std::string Mark();
// UTF-16LE bytes of UTF-8 text as they are, no mark, no line-break change (input files).
std::string Utf16(const std::string& utf8);
std::string Utf16Mark(const std::string& utf8);

// Bytes i % 251 for i from 0: the content of the sized test files.
std::string Pattern(std::size_t size);

}  // namespace e2e
