#include "pipeline/lanes.h"

#include "pipeline/digest_thread.h"
#include "pipeline/reader_thread.h"

bool LaneThreads::StartLane(std::size_t lane) {
  std::lock_guard<std::mutex> hold(mutex_);
  tried_ = lane + 1;
  ShareBlocks(pool_, lane + 1);
  platform::Result<void> started =
      digests_[lane].Start([this, lane] { RunDigest(pipeline_, lane, pool_, hashes_); }, platform::kWorkerStackBytes);
  if (!started) {
    failure_ = started.error();
    ShareBlocks(pool_, lane);
    return false;
  }
  started = readers_[lane].Start([this, lane] { RunReader(pipeline_, lane, pool_, files_, hashes_); },
                                 platform::kWorkerStackBytes);
  if (started) return true;
  failure_ = started.error();
  ChunkMessage end;
  end.kind = ChunkKind::End;
  PostChunk(pipeline_, lane, std::move(end));
  ShareBlocks(pool_, lane);
  return false;
}

void LaneThreads::JoinAll() {
  // A lane is started only by the reader of a lower one (or before the
  // first result): joining in order, each start is over before its lane is
  // looked at.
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
