// What a lane's threads work with: the parts of the run they touch, and
// nothing else of it.
#pragma once

#include <array>

#include "pipeline/descriptor_budget.h"
#include "pipeline/input_turns.h"
#include "pipeline/job_board.h"
#include "pipeline/polled_queue.h"
#include "platform/interrupt.h"
#include "text/progress.h"

struct LaneParts {
  JobBoard& board;                               // jobs to take, and what the schedule learns
  DescriptorBudget& descriptors;                 // data files' opens and closes
  InputTurns& input;                             // whose turn standard input is
  std::array<HashQueue, kMaxLanes>& hashQueues;  // each lane's chunks
  ResultQueue& results;                          // every file's result
  ProgressCounts& counts;                        // what the progress line is drawn from
  platform::Interrupts& interrupts;              // asked to run before any thread starts
};
