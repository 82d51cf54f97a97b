// Name lists: one file name per line, each queued as a compute job.
#pragma once

#include <string>

#include "intake/intake.h"
#include "pipeline/pipeline.h"
#include "text/text_input.h"

// Queues a job for every non-empty line of an open input, in line order;
// returns the number queued. A line cut short by a read error is dropped.
std::size_t QueueNameListLines(Pipeline& pipeline, TextInput* input);

// Reads the named list ("-" is standard input) to its end.
IntakeResult LoadNameList(Pipeline& pipeline, const std::u16string& listName);
