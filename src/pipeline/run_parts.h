// The run's parts, made in the order they must be made and taken down in
// reverse: the pipeline's parts, the block pool, the lanes over both, then
// intake's thread. RunTool and the unit tests both make the run this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "pipeline/block_pool.h"
#include "pipeline/lane_parts.h"
#include "pipeline/lanes.h"
#include "pipeline/pipeline.h"
#include "platform/file.h"
#include "platform/hash.h"
#include "platform/interrupt.h"
#include "platform/thread.h"

class RunParts {
 public:
  // `counts`, what the progress line is drawn from, outlasts the run: the
  // line's tick may read it until the process ends.
  // `interrupts` is asked to run before each thread of the run starts.
  RunParts(std::unique_ptr<BlockPool> pool, ProgressCounts& counts, platform::Interrupts& interrupts,
           platform::FileService& files, platform::HashService& hashes);
  RunParts(const RunParts&) = delete;
  RunParts& operator=(const RunParts&) = delete;
  // Intake's thread is joined, then every lane's, before the pool and the
  // pipeline go; the progress line asks the job board no more.
  ~RunParts();

  Pipeline& pipeline() { return *pipeline_; }
  BlockPool& pool() { return *pool_; }
  LaneThreads& lanes() { return lanes_; }
  ProgressCounts& counts() { return counts_; }

  // At most `lanes` lanes (LaneLimit); before the first starts.
  void LimitLanes(std::size_t lanes) { pipeline_->board.LimitLanes(lanes); }
  // The first lane's reader runs on this thread (RunFirstReader): a run of
  // one file (RunsOneFile).
  void KeepFirstReader() { lanes_.KeepFirstReader(); }
  // Starts the first lane; false when it cannot start (StartFailure says why).
  bool StartFirstLane() { return pipeline_->board.StartFirstLane(); }
  void RunFirstReader() { lanes_.RunFirstReader(); }

  // Runs `takeIn` on intake's thread, beside the collector and bounded by
  // the window. When that thread cannot start, `takeIn` runs here, at once
  // and unbounded: nothing would give it room before it ends.
  void StartIntake(const std::function<void()>& takeIn);
  // Intake's thread has ended; nothing happens if it never started.
  void JoinIntake() { intake_.Join(); }
  // Every lane's threads have ended: once the collector has every result.
  void JoinLanes() { lanes_.JoinAll(); }

 private:
  ProgressCounts& counts_;
  platform::Interrupts& interrupts_;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<BlockPool> pool_;
  LaneThreads lanes_;
  platform::Thread intake_;
};
