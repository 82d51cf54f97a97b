// The program entry: the command-line scan and the run from start to exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"

// What the command line asks for, before anything is done about it.
enum class Action {
  None,     // only "-wbom"/"-wbom-" (or nothing at all after word 0)
  Usage,    // "--help" as word 1
  Version,  // "--version" as word 1
  Compute,  // file names
  Check,    // "-c", "--check": checksum files
  List,     // "-l": name lists
  Tree,     // "-r": folders walked, other names as Compute
};

struct CommandLine {
  Action action = Action::None;
  bool writeMarks = false;                   // byte-order marks before the action
  bool ignoreMissing = false;                // "--ignore-missing"
  bool quiet = false;                        // "--quiet"
  bool statusOnly = false;                   // "--status"
  bool noProgress = false;                   // "--no-progress"
  bool tag = false;                          // "--tag": compute lines in the BSD form
  bool zero = false;                         // "-z", "--zero": lines end with NUL, names unescaped
  bool strict = false;                       // "--strict": a malformed checksum line fails the run
  std::optional<std::u16string> outputFile;  // "-o FILE": standard output goes to FILE
  std::vector<std::u16string> operands;      // names, list files or checksum files
};

// The scan of words 1 on; "-c" and "-l" without operands read "-".
// The GNU-style options ("--ignore-missing", "--quiet", "--status",
// "--no-progress", "--tag", "-z", "--zero", "--strict", and "-o" with the
// word after it, spelled exactly so) are taken before the action word and
// right after it, up to the first other word; "--" there ends them, and
// before an action word makes every later word a name.
CommandLine ParseCommandLine(const std::vector<std::u16string>& words);

// First of all, before anything is allocated: a failed allocation anywhere
// ends the run with "Not enough memory." and status -1.
void PrepareForMemoryFailure();

// Runs the whole program; `words` holds the command line, word 0 the program.
// Never returns: the process ends with the run's status.
[[noreturn]] void RunTool(const std::vector<std::u16string>& words);
