#include "pipeline/pipeline.h"

#include <utility>

namespace {

// Intake's batch onto the board, once the window has room for it. Before
// intake waits for room, the readers get what is queued, and readers short
// of a descriptor learn that intake's file will not close meanwhile.
void PostBatch(Pipeline& pipeline) {
  IntakeBatch& batch = pipeline.batch;
  if (batch.jobs == 0) return;
  const InFlight more{batch.jobs, batch.units};
  if (pipeline.window.Full(more)) {
    pipeline.board.WakeReaders();
    pipeline.descriptors.IntakeBlocked(true);
    pipeline.window.AwaitRoom(more);
    pipeline.descriptors.IntakeBlocked(false);
  }
  pipeline.window.Reserve(more);
  pipeline.board.PostBatch(batch.chunk, batch.jobs);
  batch.jobs = 0;
  batch.units = 0;
}

}  // namespace

void PostJob(Pipeline& pipeline, std::unique_ptr<Job> job) {
  if (!pipeline.window.Bounded()) {
    pipeline.board.Post(*job);
    return;
  }
  // Intake beside the readers: jobs go on in batches, one lock for many.
  IntakeBatch& batch = pipeline.batch;
  if (!PackInto(*job, batch.chunk)) {
    PostBatch(pipeline);  // what was packed goes first
    if (batch.chunk.capacity - batch.chunk.used < MostBytes(*job)) batch.chunk = NewChunk(MostBytes(*job));
    PackInto(*job, batch.chunk);
  }
  ++batch.jobs;
  batch.units += job->name.size();
  if (IntakeBatchFull(batch.jobs)) PostBatch(pipeline);
}

void FlushJobs(Pipeline& pipeline) {
  PostBatch(pipeline);
  pipeline.board.WakeReaders();
}

void EndIntake(Pipeline& pipeline) {
  PostBatch(pipeline);
  ResultMessage end;
  end.kind = ResultKind::IntakeEnded;
  end.jobCount = pipeline.board.EndIntake();
  PostResult(pipeline.results, std::move(end));
}
