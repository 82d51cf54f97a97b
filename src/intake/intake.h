// What reading one name list or checksum file came to, for the exit status.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/messages.h"
#include "text/text_input.h"

struct IntakeResult {
  bool failed = false;     // the file could not be opened, failed part-way, or gave nothing to check
  bool readToEnd = false;  // the file was read to its end without an error
  std::size_t jobs = 0;    // jobs queued from it
};

// The name a message gives an input file: "stdin" for standard input.
inline std::u16string_view InputLabel(const std::u16string& name) {
  return name == kStdinName ? kStdinLabel : std::u16string_view(name);
}

// A piece read when the input failed, without its line break: the line in
// progress, which is dropped.
inline bool CutByReadFailure(const TextInput* input, std::u16string_view piece) {
  return input->readFailed && (piece.empty() || piece.back() != u'\n');
}

// Opens a name list or checksum file ("-" is standard input), queues its
// lines with `queueLines(input)`, which returns the number of jobs queued, and
// reports how it ended: the open failure's message when it cannot be opened,
// ListReadError at once when a read fails.
template <typename QueueLines>
IntakeResult ReadIntakeFile(const std::u16string& name, QueueLines queueLines) {
  IntakeResult result;
  TextSource source = OpenTextInput(name);
  TextInput* input = source.input;
  if (input == nullptr) {
    WriteMessage(OpenFailureMessage(source.failure), {name});
    result.failed = true;
    return result;
  }
  SkipByteOrderMark(input);
  result.jobs = queueLines(input);
  if (input->readFailed) {
    WriteMessage(MessageId::ListReadError, {InputLabel(name)});
    result.failed = true;
  } else {
    result.readToEnd = true;
  }
  return result;
}
