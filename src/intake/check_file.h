// Checksum files: a digest, blanks or tabs, an optional "*", and a name per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "intake/intake.h"
#include "pipeline/pipeline.h"
#include "text/text_input.h"

struct CheckLine {
  std::uint8_t expected[DigestBytes];
  std::u16string_view name;
};

// Parses one piece as read (line break included, up to its first U+0000).
// False when the line is malformed.
bool ParseCheckLine(std::u16string_view piece, CheckLine* out);

// Queues a check job for every well-formed line and reports every other line,
// labelled with `label`; returns the number queued. A line cut short by a
// read error is dropped.
std::size_t QueueCheckFileLines(Pipeline& pipeline, TextInput* input, std::u16string_view label);

// Reads the named checksum file ("-" is standard input) to its end.
IntakeResult LoadCheckFile(Pipeline& pipeline, const std::u16string& fileName);
