// The threads of the digest lanes: each lane a reader thread, started as the
// schedule asks for it, and a digest thread, started when the reader first
// hands a file on; all joined at the end.
#pragma once

#include <array>
#include <mutex>

#include "pipeline/block_pool.h"
#include "pipeline/job_board.h"
#include "pipeline/lane_parts.h"
#include "platform/file.h"
#include "platform/hash.h"
#include "platform/thread.h"

class LaneThreads final : public LaneStarter {
 public:
  LaneThreads(const LaneParts& parts, BlockPool& pool, platform::FileService& files, platform::HashService& hashes)
      : parts_(parts), pool_(pool), files_(files), hashes_(hashes) {}
  LaneThreads(const LaneThreads&) = delete;
  LaneThreads& operator=(const LaneThreads&) = delete;
  ~LaneThreads() override { JoinAll(); }

  // Before the first lane starts: its reader is to run on the calling thread
  // (RunFirstReader), not on a thread of its own. For a run of one file,
  // queued before the lanes start, whose thread would cost more than the
  // file: its start and two hand-overs, most of a one-file run's time.
  void KeepFirstReader() { firstKept_ = true; }
  // The first lane's reader, kept by KeepFirstReader, on this thread until
  // it runs out of jobs.
  void RunFirstReader();

  // The lane's reader; false when it cannot start.
  bool StartLane(std::size_t lane) override;
  bool StartDigest(std::size_t lane) override;
  // Waits for every thread started, those started meanwhile included. Once
  // the collector has every result: then no more start.
  void JoinAll();
  // Why the last lane that could not start did not.
  platform::SystemError StartFailure();

 private:
  const LaneParts parts_;
  BlockPool& pool_;
  platform::FileService& files_;
  platform::HashService& hashes_;
  bool firstKept_ = false;
  std::mutex mutex_;               // held while a thread starts
  std::size_t tried_ = 0;          // lanes asked to start; guarded by mutex_
  platform::SystemError failure_;  // guarded by mutex_
  std::array<platform::Thread, kMaxLanes> digests_;
  std::array<platform::Thread, kMaxLanes> readers_;
};
