// Name lists: one file name per line, each queued as a compute job.
#pragma once

#include <string>

#include "intake/intake.h"
#include "pipeline/pipeline.h"
#include "text/text_input.h"

// Queues a job for every non-empty line of an open input, in line order. A
// line whose name is longer than NameLimitChars is reported as too long,
// labelled with `label`, and skipped; a line cut short by a read error is dropped.
QueuedLines QueueNameListLines(Pipeline& pipeline, TextInput* input, std::u16string_view label);

// Reads the named list ("-" is standard input) to its end.
IntakeResult LoadNameList(Pipeline& pipeline, const std::u16string& listName, bool zeroSeparated = false);
