// The jobs not yet taken, the schedule, and the readers' wait for jobs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "pipeline/job.h"
#include "pipeline/schedule.h"
#include "text/progress.h"

// Jobs packed one after another in chunks: for each, a byte of flags, the
// expected digest of a check, the name's length (seven bits a byte) and its
// units, one byte each when every unit is below 0x100. A queued check job
// with a name of 20 ASCII characters costs 42 bytes (its Job object about
// 150). The board's Take builds the Job object again.
struct JobChunk {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::size_t used = 0;
};

inline constexpr std::size_t kJobChunkBytes = std::size_t{64} * 1024;

// Packs the job at the end of `chunk`; false, packing nothing, when it does
// not fit.
bool PackInto(const Job& job, JobChunk& chunk);
// The most bytes a job can take packed: a new chunk of this size holds it.
std::size_t MostBytes(const Job& job);
JobChunk NewChunk(std::size_t atLeast);

class LaneStarter {
 public:
  virtual ~LaneStarter() = default;
  // The lane's reader.
  virtual bool StartLane(std::size_t lane) = 0;
  // The lane's digest thread, when its reader first hands a file on: a run
  // of small files read whole, which their readers hash, never needs one. False when
  // it cannot start: the reader then hashes every file of the lane itself.
  virtual bool StartDigest(std::size_t lane) = 0;
};

// The job queue and the schedule, under one lock: the schedule learns of
// every job posted and taken, and of every file read and hashed. Lanes start
// from here alone, when a post or a take finds the schedule asking for one.
class JobBoard final : public PostedJobs {
 public:
  // Who starts the lanes; before the first job is posted or taken.
  void SetLaneStarter(LaneStarter* starter) { starter_ = starter; }
  // At most `lanes` lanes (one at least); before the first starts.
  void LimitLanes(std::size_t lanes);
  // Starts the first lane; false when it cannot start.
  bool StartFirstLane();

  // Queues one job (intake not bounded: everything posted ahead of the lanes).
  void Post(const Job& job);
  // Queues intake's batch of `count` jobs under one lock: copied into the
  // queue's back chunk where it fits, else the batch's chunk becomes the
  // back chunk (and `batch` is left empty).
  void PostBatch(JobChunk& batch, std::size_t count);
  // Wakes the waiting readers for what is queued: intake is about to wait.
  void WakeReaders();
  // No more jobs: readers stop once the queue is empty. Returns how many
  // jobs were posted in all.
  std::uint64_t EndIntake();

  // The front job for the reader of `lane`, as a Job object; null when none
  // is queued. Never waits; may start a lane (the schedule decides).
  // `emptied`, when given, tells whether no job is queued after it.
  std::unique_ptr<Job> Take(std::size_t lane = 0, bool* emptied = nullptr);
  // Waits while no job is queued and intake goes on; false once intake has
  // ended with nothing queued.
  bool AwaitJobs();

  // The reader of `lane` is done reading its file: whether it hashes it
  // itself (read whole, `bytes` long; UINT64_MAX when not) or hands it to its
  // lane.
  bool ReaderHashes(std::size_t lane, std::uint64_t bytes);
  // The reader of `lane` could not open its file: it posted the failure itself.
  void ReaderOpenFailed(std::size_t lane);
  // The lane posted the result of a file handed to it.
  void FileHashed(std::size_t lane);
  // A reader found no descriptor left: no more lanes start.
  void DescriptorsRanOut();
  // How many lanes have started.
  [[nodiscard]] std::size_t Lanes();
  // The progress line's look at the jobs posted: never waits for the lock.
  bool TryPosted(std::uint64_t& posted, bool& final) override;

 private:
  static constexpr std::size_t kNoLane = SIZE_MAX;
  // The lane to start now, if any; mutex_ is held. None before the first
  // lane has started (StartFirstLane): intake may queue jobs ahead of it.
  std::size_t LaneToStart();
  // Runs outside mutex_: a lane's threads start while the others go on.
  void StartCountedLane(std::size_t lane);
  // After `posted` jobs went on the queue (mutex_ held by `hold`).
  void AfterPosting(std::unique_lock<std::mutex>& hold, std::size_t posted);

  std::mutex mutex_;
  std::condition_variable jobQueued_;  // readers that wait while intake goes on
  std::size_t readersWaiting_ = 0;     // guarded by mutex_
  std::size_t postedSinceWake_ = 0;    // jobs posted since a waiting reader was woken; guarded by mutex_
  std::deque<JobChunk> chunks_;        // the jobs queued, packed; guarded by mutex_
  std::size_t readOffset_ = 0;         // in the front chunk; guarded by mutex_
  Schedule schedule_{1};               // guarded by mutex_
  std::uint64_t inputTurnsGiven_ = 0;  // "-" jobs taken; guarded by mutex_
  LaneStarter* starter_ = nullptr;     // set before the first job is posted or taken
};
