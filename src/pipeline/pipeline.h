// The run's shared state: the parts the threads hand work through, each the
// owner of its lock and its waits. This composer only holds them and writes
// the steps that cross parts, which are intake's: its posts wait for room in
// the window, and before they wait they wake the readers and tell the
// descriptor budget.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pipeline/descriptor_budget.h"
#include "pipeline/input_turns.h"
#include "pipeline/intake_window.h"
#include "pipeline/job_board.h"
#include "pipeline/polled_queue.h"

// Intake's jobs not yet on the board, packed outside the board's lock
// (intake's own), so the readers wait on that lock only for the hand-over,
// not for the packing.
struct IntakeBatch {
  JobChunk chunk;
  std::size_t jobs = 0;
  std::uint64_t units = 0;
};

struct Pipeline {
  JobBoard board;                               // the jobs not yet taken, the schedule, the readers' wait
  IntakeWindow window;                          // how far intake runs ahead of the output
  DescriptorBudget descriptors;                 // the data files open, and a reader's wait for one to close
  InputTurns input;                             // standard input's turns among the "-" jobs
  std::array<HashQueue, kMaxLanes> hashQueues;  // each lane's chunks
  ResultQueue results;                          // every file's result, to the collector
  IntakeBatch batch;                            // intake's own
};

// Queues the job. When the window is bounded (intake beside the collector),
// the job is packed into intake's batch until IntakeBatchFull or FlushJobs,
// and the batch waits for room in the window.
void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job);
// Queues intake's batch and wakes the waiting readers for what is queued:
// intake calls it before it may wait (a read of its input, a folder's
// listing). EndIntake queues the batch too.
void FlushJobs(Pipeline& pipeline);
// No more jobs: readers stop once the queue is empty, and the collector
// learns how many results to wait for.
void EndIntake(Pipeline& pipeline);
