// The threads of the digest lanes: each lane a reader thread and a digest
// thread, started as the schedule asks for them and joined at the end.
#pragma once

#include <array>
#include <mutex>

#include "pipeline/block_pool.h"
#include "pipeline/pipeline.h"
#include "platform/file.h"
#include "platform/hash.h"
#include "platform/thread.h"

class LaneThreads final : public LaneStarter {
 public:
  LaneThreads(Pipeline& pipeline, BlockPool& pool, platform::FileService& files, platform::HashService& hashes)
      : pipeline_(pipeline), pool_(pool), files_(files), hashes_(hashes) {}
  LaneThreads(const LaneThreads&) = delete;
  LaneThreads& operator=(const LaneThreads&) = delete;
  ~LaneThreads() override { JoinAll(); }

  // The lane's digest thread, then its reader; false when either cannot
  // start (a digest thread already running gets its end chunk at once).
  bool StartLane(std::size_t lane) override;
  // Waits for every thread started, those started meanwhile included. Once
  // the collector has every result: then no more start.
  void JoinAll();
  // Why the last lane that could not start did not.
  platform::SystemError StartFailure();

 private:
  Pipeline& pipeline_;
  BlockPool& pool_;
  platform::FileService& files_;
  platform::HashService& hashes_;
  std::mutex mutex_;               // held while a lane starts
  std::size_t tried_ = 0;          // lanes asked to start; guarded by mutex_
  platform::SystemError failure_;  // guarded by mutex_
  std::array<platform::Thread, kMaxLanes> digests_;
  std::array<platform::Thread, kMaxLanes> readers_;
};
