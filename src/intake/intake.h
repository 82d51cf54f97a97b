// What reading one name list or checksum file came to, for the exit status.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "catalogue/messages.h"
#include "pipeline/pipeline.h"
#include "text/text_input.h"

struct IntakeResult {
  bool failed = false;     // the file could not be opened, failed part-way, or gave nothing to check
  bool readToEnd = false;  // the file was read to its end without an error
  bool malformed = false;  // a checksum file: a line that is no checksum line
  std::size_t jobs = 0;    // jobs queued from it
};

// The name a message gives an input file: "stdin" for standard input.
inline std::u16string_view InputLabel(const std::u16string& name) {
  return name == kStdinName ? kStdinLabel : std::u16string_view(name);
}

// The unit that ends a line of the input.
inline char16_t LineEnd(const TextInput* input) { return input->zeroSeparated ? u'\0' : u'\n'; }

// A piece read when the input failed, without its line break: the line in
// progress, which is dropped.
inline bool CutByReadFailure(const TextInput* input, std::u16string_view piece) {
  return input->readFailed && (piece.empty() || piece.back() != LineEnd(input));
}

// A line as its reader takes it: without its LF, and then without a CR left
// last on it.
inline std::u16string_view WithoutLineBreak(std::u16string_view line) {
  if (!line.empty() && line.back() == u'\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  return line;
}

enum class NextLine {
  Whole,    // the line as read, its LF kept when it had one
  TooLong,  // it did not fit: its first units, the rest read and dropped
  End,      // nothing more: the input ended, or a read failed in the line in progress
};

// Reads the next line into `buffer` of `count` units: a line fits when it
// holds at most count - 2 units besides its LF. A line is never split: one
// that does not fit is reported whole as TooLong.
inline NextLine ReadNextLine(TextInput* input, char16_t* buffer, int count, std::u16string_view* line) {
  int stored = ReadLinePiece(input, buffer, count);
  if (stored < 0) return NextLine::End;
  *line = std::u16string_view(buffer, static_cast<std::size_t>(stored));
  if (CutByReadFailure(input, *line)) return NextLine::End;
  if (stored < count - 1 || line->back() == LineEnd(input)) return NextLine::Whole;
  char16_t rest[256];
  for (;;) {
    int more = ReadLinePiece(input, rest, static_cast<int>(std::size(rest)));
    if (more < 0 || rest[more - 1] == LineEnd(input)) break;
  }
  return NextLine::TooLong;
}

// Queues one compute job. A name from the command line that is "-" is
// standard input; a name from a list (`listed`) is always a file's.
inline void QueueComputeJob(Pipeline& pipeline, std::u16string_view name, bool listed) {
  auto job = std::make_unique<Job>();
  job->name.assign(name);
  job->listed = listed;
  job->fromStandardInput = !listed && name == kStdinName;
  PostJob(pipeline, std::move(job));
}

// What queueing the lines of one input came to.
struct QueuedLines {
  std::size_t jobs = 0;
  bool rejected = false;   // a line named a file that could not be taken (too long)
  bool malformed = false;  // a line that is no checksum line (or too long to be one)
};

// Queues the lines of a name list or checksum file opened as `source` and
// reports how it ended, as ReadIntakeFile; the file closes with `source`.
template <typename QueueLines>
IntakeResult ReadOpenedIntakeFile(TextSource source, const std::u16string& name, QueueLines queueLines,
                                  bool zeroSeparated = false) {
  IntakeResult result;
  TextInput* input = source.input;
  if (input == nullptr) {
    WriteOpenFailure(source.failure, name);
    result.failed = true;
    return result;
  }
  input->zeroSeparated = zeroSeparated;
  SkipByteOrderMark(input);
  QueuedLines queued = queueLines(input);
  result.jobs = queued.jobs;
  result.failed = queued.rejected;
  result.malformed = queued.malformed;
  // Text after U+001A was never read: whatever it listed went unchecked.
  if (TextAfterEndMark(input)) {
    WriteMessage(MessageId::TextAfterEndMark, {InputLabel(name)});
    result.failed = true;
  }
  if (input->readFailed) {
    WriteMessage(MessageId::ListReadError, {InputLabel(name)});
    result.failed = true;
  } else {
    result.readToEnd = true;
  }
  return result;
}

// Opens a name list or checksum file ("-" is standard input), queues its
// lines with `queueLines(input)`, which returns QueuedLines, and
// reports how it ended: the open failure's message when it cannot be opened,
// ListReadError at once when a read fails. A `zeroSeparated` input's names
// end with NUL.
template <typename QueueLines>
IntakeResult ReadIntakeFile(Pipeline& pipeline, const std::u16string& name, QueueLines queueLines,
                            bool zeroSeparated = false) {
  // Readers short of a descriptor may wait for this file to close.
  const bool ownFile = name != kStdinName;
  if (ownFile) pipeline.descriptors.IntakeFileOpening();
  TextSource source = OpenTextInput(name);
  if (source.input != nullptr) {
    // The jobs of the lines read go to the readers before a read that may wait.
    source.input->beforeRead = [](void* context) { FlushJobs(*static_cast<Pipeline*>(context)); };
    source.input->beforeReadContext = &pipeline;
  }
  IntakeResult result = ReadOpenedIntakeFile(std::move(source), name, queueLines, zeroSeparated);
  if (ownFile) pipeline.descriptors.IntakeFileClosed();
  return result;
}
