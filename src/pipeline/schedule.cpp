/*
 * Turns counts of jobs and lane states into yes-or-no answers and limits for the threads. The
 * event methods of the schedule only update its counters and per-lane loads, and its const methods
 * answer from those alone. Nothing here locks, so calls on a shared schedule must be serialised by
 * its callers. The free functions keep no state.
 */
#include "pipeline/schedule.h"

#include <algorithm>

Schedule::Schedule(std::size_t laneLimit) : laneLimit_(std::clamp<std::size_t>(laneLimit, 1, kMaxLanes)) {}

void Schedule::LimitLanes(std::size_t laneLimit) { laneLimit_ = std::clamp<std::size_t>(laneLimit, 1, kMaxLanes); }

void Schedule::JobQueued(std::uint64_t count) { posted_ += count; }

void Schedule::IntakeEnded() { intakeEnded_ = true; }

std::size_t Schedule::LaneStarting() {
  starting_ = true;
  return lanes_++;
}

// Undoing the count drops the right lane only because `starting_` holds off another start
// meanwhile. If the first lane fails, the limit becomes 0.
void Schedule::LaneStarted(bool started) {
  starting_ = false;
  if (started) return;
  --lanes_;
  laneLimit_ = lanes_;
}

void Schedule::JobTaken(std::size_t lane) {
  ++taken_;
  lane_[lane].Took();
}

void Schedule::FileRead(std::size_t lane, bool handedOn) { lane_[lane].Read(handedOn); }

void Schedule::FileHashed(std::size_t lane) { lane_[lane].Hashed(); }

void Schedule::DescriptorsRanOut() { laneLimit_ = std::max<std::size_t>(lanes_, 1); }

NextJob Schedule::Next() const {
  if (Queued() != 0) return NextJob::Take;
  return intakeEnded_ ? NextJob::Stop : NextJob::Wait;
}

// With no lanes yet, all_of over the empty range is true, so a queued job is enough to start the
// first.
bool Schedule::StartsLane() const {
  if (Queued() == 0 || starting_ || lanes_ >= laneLimit_) return false;
  return std::all_of(lane_.begin(), lane_.begin() + static_cast<std::ptrdiff_t>(lanes_),
                     [](const LaneLoad& lane) { return lane.Busy(); });
}

bool Schedule::HashesItself(std::size_t lane, std::uint64_t bytes) const { return lane_[lane].HashesItself(bytes); }

std::uint64_t BlockShare(std::uint64_t blockCount, std::size_t lanes) {
  return std::max<std::uint64_t>(2, blockCount / std::max<std::size_t>(1, lanes));
}

// The argument is the size plus one, so a file of exactly 2 MiB is not small: its full first block
// calls for another read.
std::uint64_t BlocksForRead(std::uint64_t leftAtOpen) {
  return leftAtOpen != 0 && leftAtOpen <= kBlockBytes ? kSmallFileBlocks : UINT64_MAX;
}

// With bound 12 and share 8, the wake comes at 2 blocks.
bool WakesReader(std::uint64_t canTake, std::uint64_t bound, std::uint64_t share) {
  return canTake >= std::max<std::uint64_t>(1, std::min(bound, share) / 4);
}

bool ReadsAhead(bool uncached, std::uint64_t leftAtOpen) { return uncached && leftAtOpen > 2 * kBlockBytes; }

bool WindowFull(InFlight now, InFlight more) {
  return now.jobs != 0 && (now.jobs + more.jobs > kJobsInFlight || now.units + more.units > kNameUnitsInFlight);
}

// A batch of 64 resumes at 12224 jobs or fewer, since 12224 + 64 = 12288.
bool WindowResumes(InFlight now, InFlight more) {
  return now.jobs == 0 || (now.jobs + more.jobs <= kJobsInFlight - kJobsInFlight / 4 &&
                           now.units + more.units <= kNameUnitsInFlight - kNameUnitsInFlight / 4);
}

bool IntakeBatchFull(std::size_t jobs) { return jobs >= kIntakeBatch; }

bool WakesWaitingReader(std::size_t readersWaiting, std::size_t postedSinceWake) {
  return readersWaiting != 0 && postedSinceWake >= kJobWakeCount;
}

bool HandsBackRoom(std::uint64_t written, bool resultAtHand) {
  return written >= kWrittenOutBatch || (written != 0 && !resultAtHand);
}

bool ChunkWakesLane(bool fullBlock, bool end) { return fullBlock || end; }

// 16 cores and 10 blocks give 5 lanes.
std::size_t LaneLimit(std::uint64_t cores, std::uint64_t blockCount) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>({cores, kMaxLanes, std::max<std::uint64_t>(1, blockCount / 2)}));
}

bool RunsOneFile(bool namesFromCommandLine, std::size_t names) { return namesFromCommandLine && names == 1; }
