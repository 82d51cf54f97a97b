// Name lists: one file name per line, each queued as a compute job.
#pragma once

#include <string>

#include "pipeline/pipeline.h"
#include "text/text_input.h"

// Queues a job for every non-empty line of an open input, in line order.
void QueueNameListLines(Pipeline& pipeline, TextInput* input);

// Reads the named list ("-" is standard input) to its end.
void LoadNameList(Pipeline& pipeline, const std::u16string& listName);
