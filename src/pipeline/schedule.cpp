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

void Schedule::LaneStarted(bool started) {
  starting_ = false;
  if (started) return;
  --lanes_;
  laneLimit_ = lanes_;
}

void Schedule::JobTaken(std::size_t lane) {
  ++taken_;
  lane_[lane].reading = true;
}

void Schedule::FileRead(std::size_t lane, bool handedOn) {
  lane_[lane].reading = false;
  if (handedOn) ++lane_[lane].owed;
}

void Schedule::FileHashed(std::size_t lane) { --lane_[lane].owed; }

void Schedule::DescriptorsRanOut() { laneLimit_ = std::max<std::size_t>(lanes_, 1); }

NextJob Schedule::Next() const {
  if (Queued() != 0) return NextJob::Take;
  return intakeEnded_ ? NextJob::Stop : NextJob::Wait;
}

bool Schedule::StartsLane() const {
  if (Queued() == 0 || starting_ || lanes_ >= laneLimit_) return false;
  return std::all_of(lane_.begin(), lane_.begin() + static_cast<std::ptrdiff_t>(lanes_),
                     [this](const Lane& lane) { return Busy(lane); });
}

bool Schedule::HashesItself(std::size_t lane, std::uint64_t bytes) const {
  return bytes <= kReaderHashBytes && lane_[lane].owed == 0;
}

std::uint64_t BlockShare(std::uint64_t blockCount, std::size_t lanes) {
  return std::max<std::uint64_t>(2, blockCount / std::max<std::size_t>(1, lanes));
}

std::uint64_t BlocksForRead(std::uint64_t leftAtOpen) {
  return leftAtOpen != 0 && leftAtOpen <= kBlockBytes ? kSmallFileBlocks : UINT64_MAX;
}

bool WakesReader(std::uint64_t canTake, std::uint64_t bound, std::uint64_t share) {
  return canTake >= std::max<std::uint64_t>(1, std::min(bound, share) / 4);
}

bool ReadsAhead(bool uncached, std::uint64_t leftAtOpen) { return uncached && leftAtOpen > 2 * kBlockBytes; }
