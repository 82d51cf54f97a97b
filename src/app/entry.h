// The program entry: the command-line scan and the run from start to exit status.
#pragma once

#include <string>
#include <vector>

#include "pipeline/pipeline.h"

// Queues one file named on the command line as a compute job.
void EnqueueName(Pipeline& pipeline, const std::u16string& name);

// Runs the whole program; `words` holds the command line, word 0 the program.
// Never returns: the process ends with the run's status.
[[noreturn]] void RunTool(const std::vector<std::u16string>& words);
