// How far intake runs ahead of the output: a bounded window of jobs in
// flight, reserved by intake as it posts and released by the collector as it
// writes results out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "pipeline/schedule.h"

class IntakeWindow {
 public:
  // Intake will run beside the collector: from now on the window holds at
  // most what WindowFull allows. Without it (intake done before the
  // collector starts, or on the collector's thread) nothing waits.
  void Bound() { bounded_ = true; }
  void Unbound() { bounded_ = false; }
  [[nodiscard]] bool Bounded() const { return bounded_; }

  // Intake's: whether `more` would overfill the window now. Only intake
  // adds to it, so a window that has room keeps it until intake reserves.
  [[nodiscard]] bool Full(InFlight more);
  // Intake's: waits until WindowResumes lets `more` in.
  void AwaitRoom(InFlight more);
  // Intake's: counts `more` as in flight.
  void Reserve(InFlight more);
  // The collector's: `done` have been written out; wakes intake once it may
  // go on.
  void Release(InFlight done);

 private:
  bool bounded_ = false;  // set before the first job is posted
  std::mutex mutex_;
  std::condition_variable room_;
  InFlight now_;              // guarded by mutex_
  InFlight awaited_;          // the batch intake waits to post; guarded by mutex_
  bool intakeWaits_ = false;  // guarded by mutex_
};
