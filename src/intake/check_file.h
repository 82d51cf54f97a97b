// Checksum files: a digest and a name per line, in the forms checksum tools write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "intake/intake.h"
#include "pipeline/pipeline.h"
#include "text/text_input.h"

struct CheckLine {
  std::uint8_t expected[DigestBytes];
  std::u16string name;
};

// Parses one piece as read (line break included, up to its first U+0000);
// nothing when the line is malformed. Each line is read as GNU coreutils reads
// the first line of a file (GNU lets that line's form change how it reads
// later ones; here every line stands alone): blanks and tabs before it are
// passed over, and a backslash then escapes the name (GNU style: "\\", "\n"
// and "\r" in it).
// - "<digest> *<name>" and GNU's "<digest>  <name>": the digest, one blank or
//   tab, then " " or "*" when more follows, and the rest is the name, never
//   empty. "<digest>*<name>" too.
// - BSD "<ALGO> (<name>) = <digest>", OpenSSL's "<ALGO>(<name>)= <digest>" and
//   the mixed spellings: the name up to the last ")", then "=" with blanks or
//   tabs around it. The name may be empty: GNU checks such a line, and its file
//   fails to open.
std::optional<CheckLine> ParseCheckLine(std::u16string_view piece);

// Queues a check job for every well-formed line and reports every other line,
// labelled with `label`; a line longer than CheckLineChars - 2 units besides
// its break is reported whole and fails the run. A line cut short by a read
// error is dropped. `source` tells the collector which checksum file listed each job.
// With `silent` (--status) no line is reported; a line too long still fails.
QueuedLines QueueCheckFileLines(Pipeline& pipeline, TextInput* input, std::u16string_view label,
                                std::uint32_t source = 0, bool silent = false);

// Reads the named checksum file ("-" is standard input) to its end; a file
// read whole without one well-formed line is reported, and fails.
IntakeResult LoadCheckFile(Pipeline& pipeline, const std::u16string& fileName, std::uint32_t source = 0,
                           bool silent = false);
