#include "pipeline/lanes.h"

#include "pipeline/digest_thread.h"
#include "pipeline/reader_thread.h"

bool LaneThreads::StartLane(std::size_t lane) {
  std::lock_guard<std::mutex> hold(mutex_);
  tried_ = lane + 1;
  ShareBlocks(pool_, lane + 1);
  if (lane == 0 && firstKept_) return true;
  platform::Result<void> started = readers_[lane].Start(
      parts_.interrupts, [this, lane] { RunReader(parts_, *this, lane, pool_, files_, hashes_); },
      platform::kWorkerStackBytes);
  if (started) return true;
  failure_ = started.error();
  ShareBlocks(pool_, lane);
  return false;
}

void LaneThreads::RunFirstReader() { RunReader(parts_, *this, 0, pool_, files_, hashes_); }

bool LaneThreads::StartDigest(std::size_t lane) {
  std::lock_guard<std::mutex> hold(mutex_);
  return digests_[lane]
      .Start(
          parts_.interrupts,
          [this, lane] { RunDigest(parts_.hashQueues[lane], parts_.results, parts_.board, lane, pool_, hashes_); },
          platform::kWorkerStackBytes)
      .ok();
}

void LaneThreads::JoinAll() {
  // Every start is over before the result that could end the run exists: a
  // lane starts from the job board within a post (intake's, before its end
  // is posted) or a take (before the taken file is read), and a digest
  // thread at its reader's first hand-over of a file, before that file's
  // result. Called once the collector has every result, this finds every
  // start made and no more to come.
  for (std::size_t lane = 0;; ++lane) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (lane >= tried_) return;
    }
    readers_[lane].Join();
    digests_[lane].Join();
  }
}

platform::SystemError LaneThreads::StartFailure() {
  std::lock_guard<std::mutex> hold(mutex_);
  return failure_;
}
