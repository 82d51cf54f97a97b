#include "pipeline/lanes.h"

#include "pipeline/digest_thread.h"
#include "pipeline/reader_thread.h"

bool LaneThreads::StartLane(std::size_t lane) {
  std::lock_guard<std::mutex> hold(mutex_);
  tried_ = lane + 1;
  ShareBlocks(pool_, lane + 1);
  if (lane == 0 && firstKept_) return true;
  platform::Result<void> started = readers_[lane].Start(
      [this, lane] { RunReader(pipeline_, lane, pool_, files_, hashes_); }, platform::kWorkerStackBytes);
  if (started) return true;
  failure_ = started.error();
  ShareBlocks(pool_, lane);
  return false;
}

void LaneThreads::RunFirstReader() { RunReader(pipeline_, 0, pool_, files_, hashes_); }

bool LaneThreads::StartDigest(std::size_t lane) {
  std::lock_guard<std::mutex> hold(mutex_);
  return digests_[lane]
      .Start([this, lane] { RunDigest(pipeline_, lane, pool_, hashes_); }, platform::kWorkerStackBytes)
      .ok();
}

void LaneThreads::JoinAll() {
  // A lane is started only by the reader of a lower one (or before the
  // first result), and its digest thread only by its own reader: joining in
  // order, readers first, each start is over before its thread is looked at.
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
